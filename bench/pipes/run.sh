#!/usr/bin/env bash
# The channel over Linux pipes, as the browser starts the host: builds the
# native driver and runs it against `wine quillent.exe ORIGIN` and the echo
# host in the fake control's prefix (bench/run.sh brings up the display).
#   bench/pipes/run.sh [BUILD_DIR] [PAIRS]   (default 20000 pairs, 15 starts)
# Then the report of a cookie the engine sets inside the host (PAIRS/4
# single cookies, bursts of 100), against a host that sets the same cookies
# and writes as much the same way.
# Then host_update of 10, 50 and 200 MB of Base64 in the update benchmark's
# own prefix (it installs the host there), against a host that only reads, and
# the time after the request's last byte against a trial start of the file.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-${QUILLENT_BUILD_DIR:-$root/build}}" && pwd)
pairs=${2:-20000}
cmake --build "$build" --target quillent echo_host update_bench update_read_host cookie_setter cookie_host \
  browser_fake_command stand_in_browser >/dev/null
driver=$build/bench/pipes/pipe_bench
mkdir -p "$(dirname "$driver")"
cc -O2 -Wall -Wextra -Werror -o "$driver" "$root/bench/pipes/pipe_bench.c"
eval "$(QUILLENT_WINEPREFIX="$build/wine/prefix-fake" "$root/tests/wine/run.sh" --dir "$build/wine" --env)"
[ -n "${DISPLAY:-}" ] || { echo "no display: run through bench/run.sh"; exit 1; }
host="wine ${QUILLENT_EXE:-$build/quillent.exe} chrome-extension://aknbjelhdpcgfimoknaebhjdgplcfmie/"
echo_host="wine $(find "$build/bench" -name echo_host.exe | head -n1)"
"$driver" ping "$pairs" "$host" "$echo_host"
"$driver" start 15 "$host" "$echo_host"
# A trial start, as an update makes it, against the first reply.
update_exe=$(find "$build/bench" -name update_bench.exe | head -n1)
"$driver" trial 15 "$host" "wine '$update_exe' trial" "${QUILLENT_EXE:-$build/quillent.exe}"
"$driver" cookie $((pairs / 4)) 100 "$host" "wine $build/bench/all/pipes/cookie_host.exe" \
  "wine $build/tests/browser/browser_fake_command.exe" "wine $build/tests/fakes/browser_window/stand_in_browser.exe" \
  "$build/bench/all/pipes/cookie_setter.dll"

# host_update: the request made once per size by update_bench.exe, sent by the driver.
eval "$(QUILLENT_WINEPREFIX="$build/wine/prefix-bench" "$root/tests/wine/run.sh" --dir "$build/wine" --env)"
read_host="wine $(find "$build/bench" -name update_read_host.exe | head -n1)"
request=$build/bench/pipes/update.request
export QUILLENT_EXE="${QUILLENT_EXE:-$build/quillent.exe}"
trap 'rm -f "$request"' EXIT
for mb in ${QUILLENT_UPDATE_SIZES:-10 50 200}; do
  runs=5
  made=$(QUILLENT_WINEPREFIX="$build/wine/prefix-bench" "$root/tests/wine/run.sh" --dir "$build/wine" \
         "$update_exe" prepare "$mb" "Z:${request//\//\\}" | tr -d '\r')
  installed=$(winepath -u "$(sed -n 's/^installed //p' <<<"$made")" 2>/dev/null)
  payload=$(sed -n 's/^payload //p' <<<"$made")
  [ -n "$installed" ] && [ -n "$payload" ] || { echo "update_bench.exe prepare: $made"; exit 1; }
  mkdir -p "$(dirname "$installed")"
  "$driver" update "$runs" "wine '$installed' chrome-extension://aknbjelhdpcgfimoknaebhjdgplcfmie/" \
    "$read_host" "$request" "$installed" "$build/quillent.exe" "${mb}MB" "$payload" "wine '$update_exe' trial"
done
