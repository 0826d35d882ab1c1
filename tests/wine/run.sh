#!/usr/bin/env bash
# Runs a Windows program under Wine in the test prefix of a build tree.
#   run.sh --dir BUILD_WINE_DIR PROGRAM [ARGS...]   run one program
#   run.sh --dir BUILD_WINE_DIR --up                make the prefix, start a shared display and wineserver
#   run.sh --dir BUILD_WINE_DIR --down              stop what --up started
#   run.sh --dir BUILD_WINE_DIR --env               print the environment to use (for scripts; no display is started)
# The prefix is private to the build tree and made once, without the Mono and
# Gecko installers. Without a DISPLAY and without a shared display from --up,
# a private Xvfb is started for the one program and stopped afterwards.
set -u
dir=""
if [ "${1:-}" = "--dir" ]; then dir=$2; shift 2; fi
[ -n "$dir" ] || dir=${QUILLENT_WINE_DIR:-$PWD/wine}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

export WINEPREFIX=${QUILLENT_WINEPREFIX:-$dir/prefix}
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=d}
# Wine converts a program's command line, its environment and file names
# with the charset of the Unix locale: text beyond ASCII given to a test
# program must arrive the same whatever locale the caller has (none, on a
# bare machine). C.UTF-8 is built into the C library.
export LC_ALL=C.UTF-8

# The marker's name changes whenever what a new prefix gets changes, so that
# prefixes made before are made again.
ready_marker=.quillent-ready-2

make_prefix() {
  [ -f "$WINEPREFIX/$ready_marker" ] && return 0
  (
    flock 9
    if [ ! -f "$WINEPREFIX/$ready_marker" ]; then
      rm -rf "$WINEPREFIX"
      WINEDLLOVERRIDES="mscoree,mshtml=d" wineboot -i >/dev/null 2>&1
      # The engine must never offer to download Gecko or Mono.
      WINEDLLOVERRIDES="mscoree,mshtml=d" wine reg add 'HKCU\Software\Wine\MSHTML' /v GeckoUrl /d '' /f >/dev/null 2>&1
      WINEDLLOVERRIDES="mscoree,mshtml=d" wine reg add 'HKCU\Software\Wine\Dll Overrides' /v mscoree /d '' /f >/dev/null 2>&1
      # A program that crashes gets Wine's debugger, whose crash dialog would
      # wait for a click for ever: the debugger writes its report and ends
      # the program instead, so that a test fails at once.
      WINEDLLOVERRIDES="mscoree,mshtml=d" wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
      # Nothing woken here may outlive the setting-up: it would have no display.
      wineserver -w
      touch "$WINEPREFIX/$ready_marker"
    fi
  ) 9>"$dir/prefix.lock"
}

# The prefix's system services (services.exe and the processes it starts)
# outlive the program that woke them, and would keep its standard handles,
# the test runner's pipes, open: wake them first, detached, unless they run.
services_running() {
  local p
  for p in $(pgrep -f 'system32.services\.exe'); do
    tr '\0' '\n' < "/proc/$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}

start_services() {
  services_running && return 0
  (
    flock 8
    services_running || wine cmd.exe /c exit </dev/null >/dev/null 2>&1
  ) 8>"$WINEPREFIX.services.lock"
}

display_alive() {
  [ -f "$dir/display" ] || return 1
  local pid; pid=$(cut -d' ' -f2 "$dir/display")
  kill -0 "$pid" 2>/dev/null
}

start_xvfb() { # prints "DISPLAYNUM PID"
  local fifo; fifo=$(mktemp -u); mkfifo "$fifo"
  setsid Xvfb -displayfd 9 -screen 0 1600x1200x24 -nolisten tcp 9>"$fifo" </dev/null >/dev/null 2>&1 &
  local pid=$!
  local num; read -r -t 20 num <"$fifo"
  rm -f "$fifo"
  echo "$num $pid"
}

case "${1:-}" in
  --up)
    make_prefix
    (
      flock 9
      if ! display_alive; then start_xvfb >"$dir/display"; fi
    ) 9>"$dir/display.lock"
    wineserver -p </dev/null >/dev/null 2>&1
    # With the display, or the session's desktop has no window driver.
    DISPLAY=:$(cut -d' ' -f1 "$dir/display") start_services
    exit 0 ;;
  --down)
    wineserver -k 2>/dev/null
    if display_alive; then kill "$(cut -d' ' -f2 "$dir/display")" 2>/dev/null; fi
    rm -f "$dir/display"
    exit 0 ;;
esac

make_prefix
if [ -z "${DISPLAY:-}" ] && display_alive; then
  export DISPLAY=:$(cut -d' ' -f1 "$dir/display")
fi

if [ "${1:-}" = "--env" ]; then
  # Starts nothing: without a display of its own the caller brings one.
  echo "export WINEPREFIX='$WINEPREFIX' WINEARCH=win32 WINEDEBUG='$WINEDEBUG' WINEDLLOVERRIDES='$WINEDLLOVERRIDES' LC_ALL='$LC_ALL'${DISPLAY:+ DISPLAY='$DISPLAY'}"
  exit 0
fi

# The debugger's report on PROGRAM is in FILE: "PID (D) PATH" in its list of
# threads, PATH ending in PROGRAM's file name.
crashed() {
  local name=${1##*/}
  name=${name##*\\}
  tr -d '\r' <"$2" | awk -v name="$name" '
    /^[0-9a-f]+ \(D\) / && tolower(substr($0, length($0) - length(name) + 1)) == tolower(name) { found = 1 }
    END { exit !found }'
}

own_pid=""
if [ -z "${DISPLAY:-}" ]; then
  read -r num own_pid < <(start_xvfb)
  export DISPLAY=:$num
fi

start_services
# The first program of a prefix that opens a window makes Wine start its
# desktop process, which inherits that program's standard handles and
# outlives it: were they the test runner's pipes, the runner would wait for
# the desktop long after the test ended. The program writes to a file
# instead, followed until the program itself has ended.
out=$(mktemp "${TMPDIR:-/tmp}/quillent-wine.XXXXXX")
exec 3<&0
wine "$@" <&3 >"$out" 2>&1 3<&- &
prog=$!
exec 3<&-
trap 'kill "$prog" 2>/dev/null' TERM INT
tail -n +1 -s 0.1 -f --pid="$prog" "$out"
wait "$prog"
rc=$?
# A program that crashes is ended by Wine's debugger once it has written its
# report, with the exception's code or with 0, depending on the order in
# which the debugger got its events (under load, 0 in about one of ten
# crashes): a program the report names as the one debugged ("(D)") failed,
# whatever its exit status says.
if [ "$rc" = 0 ] && crashed "$1" "$out"; then
  echo "run.sh: $1 crashed (see Wine's report above), though it ended with 0" >&2
  rc=1
fi
rm -f "$out"
if [ -n "$own_pid" ]; then
  wineserver -k 2>/dev/null
  kill "$own_pid" 2>/dev/null
fi
exit $rc
