#!/usr/bin/env bash
# Runs the self-update benchmark under Wine in a profile of its own (it
# installs and replaces the host there), then times the system's md5sum on
# the file FileDigest hashed and prints the ratio.
#   bench/update/run.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-${QUILLENT_BUILD_DIR:-$root/build}}" && pwd)
cmake --build "$build" --target update_bench quillent >/dev/null
export QUILLENT_WINEPREFIX="$build/wine/prefix-bench"
export QUILLENT_EXE="$build/quillent.exe"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
exe=$(find "$build/bench" -name update_bench.exe | head -n1)
"$root/tests/wine/run.sh" --dir "$build/wine" "$exe" | tr -d '\r' | tee "$log" |
  grep -v '^digest-file '
read -r _ file digest_seconds < <(grep '^digest-file ' "$log")
[ -f "$file" ] || { echo "no file to compare md5sum on"; exit 1; }
best=""
for _ in 1 2 3; do
  start=$(date +%s.%N); md5sum "$file" >/dev/null; end=$(date +%s.%N)
  t=$(echo "$end - $start" | bc -l)
  if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
done
size_mb=$(( $(stat -c %s "$file") / 1048576 ))
rm -f "$file"
printf 'md5sum     %d MB: %.3f s, %.0f MB/s\n' "$size_mb" "$best" "$(echo "$size_mb / $best" | bc -l)"
printf 'FileDigest / md5sum time: %.2fx (goal: at most 1.5x)\n' "$(echo "$digest_seconds / $best" | bc -l)"
