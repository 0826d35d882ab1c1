#!/usr/bin/env bash
# Sets up the machine (first run only), builds everything and runs every test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILLENT_BUILD_DIR:-$root/build}
bash "$root/tools/setup.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build"
ctest --test-dir "$build" -j"$(nproc)" --output-on-failure "$@"
