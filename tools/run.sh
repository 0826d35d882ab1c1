#!/usr/bin/env bash
# Sets up the machine (first run only), builds quillent.exe and holds a short
# native-messaging session with it under Wine, printing every message.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILLENT_BUILD_DIR:-$root/build}
bash "$root/tools/setup.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" >/dev/null
run="$root/tests/wine/run.sh --dir $build/wine"
$run "$build/tools/session/quillent_session.exe" "$build/quillent.exe" "$@"
echo
echo "=== The main job: an IE page laid over a browser tab (stand-in browser, fake engine) ==="
bash "$root/tools/show_picture.sh"
echo
echo "=== Installation, as a user who starts quillent.exe by hand meets it ==="
bash "$root/tools/show_install.sh"
