#!/usr/bin/env bash
# A prefix like the fake control's, with the display at another DPI.
#   dpi_prefix.sh up   BUILD_WINE_DIR FAKE_DLL DPI
#   dpi_prefix.sh down BUILD_WINE_DIR DPI
set -u
action=$1 dir=$(cd "$2" && pwd)
here=$(dirname "$0")
case "$action" in
  up)
    dll=$3 dpi=$4
    export QUILLENT_FAKE_PREFIX=prefix-fake-${dpi}dpi
    "$here/../fakes/webbrowser/prefix.sh" up "$dir" "$dll" || exit 1
    export QUILLENT_WINEPREFIX=$dir/$QUILLENT_FAKE_PREFIX
    eval "$("$here/../wine/run.sh" --dir "$dir" --env)" || exit 1
    key='HKCU\Control Panel\Desktop'
    if ! wine reg query "$key" /v LogPixels 2>/dev/null | grep -qi "0x$(printf %x "$dpi")"; then
      wine reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 || exit 1
      # The desktop and services read the DPI when they start: start them again.
      wineserver -k 2>/dev/null
      wineserver -w 2>/dev/null
      "$here/../fakes/webbrowser/prefix.sh" up "$dir" "$dll" || exit 1
    fi
    exit 0 ;;
  down)
    WINEPREFIX=$dir/prefix-fake-${3}dpi wineserver -k 2>/dev/null
    exit 0 ;;
esac
exit 2
