#!/usr/bin/env bash
# The channel over Linux pipes, as the browser starts the host: builds the
# native driver and runs it against `wine quillent.exe ORIGIN` and the echo
# host in the fake control's prefix (bench/run.sh brings up the display).
#   bench/pipes/run.sh [BUILD_DIR] [PAIRS]   (default 20000 pairs, 15 starts)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-${QUILLENT_BUILD_DIR:-$root/build}}" && pwd)
pairs=${2:-20000}
cmake --build "$build" --target quillent echo_host >/dev/null
driver=$build/bench/pipes/pipe_bench
mkdir -p "$(dirname "$driver")"
cc -O2 -Wall -Wextra -Werror -o "$driver" "$root/bench/pipes/pipe_bench.c"
eval "$(QUILLENT_WINEPREFIX="$build/wine/prefix-fake" "$root/tests/wine/run.sh" --dir "$build/wine" --env)"
[ -n "${DISPLAY:-}" ] || { echo "no display: run through bench/run.sh"; exit 1; }
host="wine ${QUILLENT_EXE:-$build/quillent.exe} chrome-extension://aknbjelhdpcgfimoknaebhjdgplcfmie/"
echo_host="wine $(find "$build/bench" -name echo_host.exe | head -n1)"
"$driver" ping "$pairs" "$host" "$echo_host"
"$driver" start 15 "$host" "$echo_host"
