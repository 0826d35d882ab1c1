#!/usr/bin/env bash
# Runs the self-update benchmark under Wine in a profile of its own.
#   bench/update/run.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-${QUILLENT_BUILD_DIR:-$root/build}}
cmake --build "$build" --target update_bench quillent >/dev/null
export QUILLENT_WINEPREFIX="$build/wine/prefix-bench"
export QUILLENT_EXE="$(cd "$build" && pwd)/quillent.exe"
exec "$root/tests/wine/run.sh" --dir "$build/wine" "$build/bench/update/update_bench.exe"
