#!/usr/bin/env bash
# A bare configure of a new clone (no third_party/src yet) stops at once and
# says what to do, before any compiler is looked for.
set -u
root=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$root/CMakeLists.txt" "$scratch/"
cp -r "$root/cmake" "$root/third_party" "$scratch/" 2>/dev/null
rm -rf "$scratch/third_party/src"
# No compiler at all: the message must come first anyway.
out=$(cd "$scratch" && PATH=/nonexistent "$(command -v cmake)" -S . -B build 2>&1)
rc=$?
expected="cJSON or TinyXML sources missing: run tools/setup.sh first"
if [ $rc -eq 0 ]; then echo "configure succeeded without the sources"; exit 1; fi
if ! grep -qF "$expected" <<<"$(tr -s ' \n' ' ' <<<"$out")"; then
  echo "configure failed without saying \"$expected\":"; echo "$out"; exit 1
fi
echo "bare configure stops with: $expected"
