#!/usr/bin/env bash
# Runs the self-update benchmark under Wine in a profile of its own (it
# installs and replaces the host there), then times FileDigest and the
# system's md5sum on one file, run by run, and prints their ratio.
#   bench/update/run.sh [BUILD_DIR] [--update-only]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-${QUILLENT_BUILD_DIR:-$root/build}}" && pwd)
cmake --build "$build" --target update_bench quillent update_read_host >/dev/null
export QUILLENT_WINEPREFIX="$build/wine/prefix-bench"
export QUILLENT_EXE="$build/quillent.exe"
file=""
trap '[ -z "$file" ] || rm -f "$file"' EXIT
exe=$(find "$build/bench" -name update_bench.exe | head -n1)
wine_run() { "$root/tests/wine/run.sh" --dir "$build/wine" "$exe" "$@" | tr -d '\r'; }
wine_run update
[ "${2:-}" != "--update-only" ] || exit 0
read -r _ file < <(wine_run digest-file | grep '^digest-file ')
[ -f "$file" ] || { echo "no file to compare md5sum on"; exit 1; }
winfile="Z:${file//\//\\}"
ours=() theirs=()
for _ in 1 2 3 4 5; do
  ours+=("$(wine_run digest "$winfile" | tail -n1)")
  start=$(date +%s.%N); md5sum "$file" >/dev/null; end=$(date +%s.%N)
  theirs+=("$(echo "$end - $start" | bc -l)")
done
size_mb=$(( $(stat -c %s "$file") / 1048576 ))
stats() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {m = NR % 2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2; printf "%.3f %.3f\n", v[1], m}'; }
read -r omin omed < <(stats "${ours[@]}")
read -r tmin tmed < <(stats "${theirs[@]}")
printf 'FileDigest against md5sum on %d MB, 5 runs each, interleaved\n' "$size_mb"
printf 'RESULT|update/file_digest_%dMB|s|%s|%s|%s|%s|%.2f|1.5\n' "$size_mb" "$omin" "$omed" "$tmin" "$tmed" \
  "$(echo "$omed / $tmed" | bc -l)"
