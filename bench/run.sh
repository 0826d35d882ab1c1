#!/usr/bin/env bash
# Builds and runs a benchmark under Wine: bench/run.sh NAME [ARGS...]
# (NAME is the program, e.g. channel_bench).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILLENT_BUILD_DIR:-$root/build}
name=$1; shift
cmake --build "$build" --target "$name" quillent >/dev/null
exe=$(find "$build/bench" -name "$name.exe" | head -n1)
QUILLENT_EXE="$build/quillent.exe" "$root/tests/wine/run.sh" --dir "$build/wine" "$exe" "$@"
