#!/usr/bin/env bash
# The Wine prefix in which the fake WebBrowser control stands in for Wine's.
#   prefix.sh up   BUILD_WINE_DIR FAKE_DLL   make the prefix, register the fake, start its wineserver
#   prefix.sh down BUILD_WINE_DIR            stop that wineserver
# QUILLENT_FAKE_PREFIX names another prefix of the folder to set up the same way.
set -u
action=$1 dir=$(cd "$2" && pwd)
run=$(dirname "$0")/../../wine/run.sh
export QUILLENT_WINEPREFIX=$dir/${QUILLENT_FAKE_PREFIX:-prefix-fake}
case "$action" in
  up)
    dll=$3
    # The session's services start here and keep this display: the shared
    # one of the bench (run.sh --up), never a private one.
    if ! { [ -f "$dir/display" ] && kill -0 "$(cut -d' ' -f2 "$dir/display")" 2>/dev/null; }; then
      echo "no shared display: run tests/wine/run.sh --dir $dir --up first" >&2
      exit 1
    fi
    eval "$("$run" --dir "$dir" --env)" || exit 1
    windll="Z:$(echo "$dll" | tr / '\\')"
    classes='HKLM\Software\Classes\CLSID'
    (
      flock 9
      # The WebBrowser control, and the ShellUIHelper that Wine lacks.
      for clsid in '{8856F961-340A-11D0-A96B-00C04FD705A2}' '{64AB4BB7-111E-11D1-8F79-00C04FC2FBE1}'; do
        key="$classes\\$clsid\\InprocServer32"
        wine reg add "$key" /ve /d "$windll" /f >/dev/null 2>&1 &&
        wine reg add "$key" /v ThreadingModel /d Apartment /f >/dev/null 2>&1 || exit 1
      done
      # Opening a folder leaves a mark in it instead of starting Wine's
      # explorer, so that a test sees which folder the shell was given.
      wine reg delete 'HKCR\Folder\shell\open\ddeexec' /f >/dev/null 2>&1
      wine reg add 'HKCR\Folder\shell\open\command' /ve \
        /d 'C:\windows\system32\cmd.exe /c echo opened> "%1\quillent-folder-opened.txt"' /f >/dev/null 2>&1 || exit 1
    ) 9>"$dir/prefix-fake.reg.lock" || exit 1
    # Detached from ctest's output pipes, or ctest would wait for them.
    wineserver -p </dev/null >/dev/null 2>&1
    exit 0 ;;
  down)
    WINEPREFIX=$QUILLENT_WINEPREFIX wineserver -k 2>/dev/null
    exit 0 ;;
esac
exit 2
