#!/usr/bin/env bash
# A test program that crashes must end with a failure soon, not wait for a
# click on Wine's crash dialog until ctest's time-out.
#   crash_ends_test.sh RUNNER WINE_DIR PROGRAM
set -u
runner=$1 dir=$2 program=$3
timeout 60 "$runner" --dir "$dir" "$program" </dev/null >/dev/null 2>&1
rc=$?
if [ "$rc" = 124 ]; then
  echo "the crashed program had not ended after 60 s (Wine's crash dialog?)"
  exit 1
fi
if [ "$rc" = 0 ]; then
  echo "the crashing program ended with 0"
  exit 1
fi
echo "the crashed program ended with $rc"
