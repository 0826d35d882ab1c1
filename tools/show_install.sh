#!/usr/bin/env bash
# Shows installation as a user meets it: starts quillent.exe by hand (no
# arguments) under Wine in a scratch profile of its own, prints the message
# box it shows, presses OK, and lists what was installed: the folder, the
# manifest, the registry values of the native-messaging host and the entry in
# the list of installed programs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILLENT_BUILD_DIR:-$root/build}
reader="$build/tests/install/install_box_reader.exe"
if [ ! -f "$build/quillent.exe" ] || [ ! -f "$reader" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target quillent install_box_reader >/dev/null
fi

export QUILLENT_WINEPREFIX="$build/wine/prefix-show"
run="$root/tests/wine/run.sh --dir $build/wine"
# A placeholder display keeps --env from starting an X server of its own.
eval "$(DISPLAY=:none $run --env 2>/dev/null | grep -v DISPLAY)"
$run cmd /c exit >/dev/null 2>&1 || true   # makes the prefix on first use

own_xvfb=""
cleanup() {
  wineserver -k 2>/dev/null || true
  if [ -n "$own_xvfb" ]; then kill "$own_xvfb" 2>/dev/null || true; fi
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  fifo=$(mktemp -u); mkfifo "$fifo"
  setsid Xvfb -displayfd 9 -screen 0 1600x1200x24 -nolisten tcp 9>"$fifo" </dev/null >/dev/null 2>&1 &
  own_xvfb=$!
  read -r num <"$fifo"; rm -f "$fifo"
  export DISPLAY=:$num
fi

key='HKCU\Software\Google\Chrome\NativeMessagingHosts\com.quillent.helper'
appdata_win=$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
appdata=$(winepath -u "$appdata_win" 2>/dev/null)
entry='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\quillent'
# A clean profile: no earlier installation.
wine reg delete "$key" /f >/dev/null 2>&1 || true
wine reg delete "$entry" /f >/dev/null 2>&1 || true
rm -rf "$appdata/quillent"

exe_win=$(winepath -w "$build/quillent.exe" 2>/dev/null)
echo "== Starting quillent.exe by hand (installer mode): $exe_win"
wine "$reader" "$exe_win" 2>/dev/null | tr -d '\r'
echo
echo "== Install folder: $appdata_win\\quillent"
ls -l "$appdata/quillent" | tail -n +2
echo
echo "== Manifest: $appdata_win\\quillent\\com.quillent.helper.json"
cat "$appdata/quillent/com.quillent.helper.json"
echo
echo
echo "== Registry key: $key"
wine reg query "$key" 2>/dev/null | tr -d '\r' | sed -e '/^$/d' -e '/^HKEY/d'
echo
echo "== Entry in the list of installed programs: $entry"
wine reg query "$entry" 2>/dev/null | tr -d '\r' | sed -e '/^$/d' -e '/^HKEY/d'
