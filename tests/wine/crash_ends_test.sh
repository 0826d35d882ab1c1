#!/usr/bin/env bash
# A test program that crashes must end with a failure soon, not wait for a
# click on Wine's crash dialog until ctest's time-out, and never with 0
# (Wine's debugger ends a crashed program with 0 or with the exception's
# code, depending on the order of its events: a few crashes at once make the
# order vary, as a busy machine does).
#   crash_ends_test.sh RUNNER WINE_DIR PROGRAM
set -u
runner=$1 dir=$2 program=$3
runs=4
for i in $(seq "$runs"); do
  ( timeout 60 "$runner" --dir "$dir" "$program" </dev/null >/dev/null 2>&1; echo $? >"$dir/crash-$$-$i.rc" ) &
done
wait
failed=0
for i in $(seq "$runs"); do
  rc=$(cat "$dir/crash-$$-$i.rc" 2>/dev/null || echo missing)
  rm -f "$dir/crash-$$-$i.rc"
  case $rc in
    124) echo "crash $i: the crashed program had not ended after 60 s (Wine's crash dialog?)"; failed=1 ;;
    0) echo "crash $i: the crashing program ended with 0"; failed=1 ;;
    missing) echo "crash $i: no exit status"; failed=1 ;;
    *) echo "crash $i: the crashed program ended with $rc" ;;
  esac
done
exit $failed
