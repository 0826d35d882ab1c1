#!/usr/bin/env bash
# The extension's benchmark: bench/extension/run.sh [BUILD_DIR]. Uses the
# build tree's Wine display and fake-control prefix (started here when they
# are not running, and stopped again).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-${QUILLENT_BUILD_DIR:-$root/build}}" && pwd)
cmake --build "$build" --target quillent extension_host quillent_fake_webbrowser browser_fake_command cookie_probe >/dev/null
wine_dir=$build/wine
started=""
if ! "$root/tests/wine/run.sh" --dir "$wine_dir" --env | grep -q DISPLAY; then
  "$root/tests/wine/run.sh" --dir "$wine_dir" --up >/dev/null
  started=1
fi
"$root/tests/fakes/webbrowser/prefix.sh" up "$wine_dir" "$build/tests/fakes/webbrowser/quillent_fake_webbrowser.dll" >/dev/null
stop() {
  if [ -n "$started" ]; then
    "$root/tests/fakes/webbrowser/prefix.sh" down "$wine_dir" >/dev/null || true
    "$root/tests/wine/run.sh" --dir "$wine_dir" --down >/dev/null || true
  fi
}
trap stop EXIT
export QUILLENT_BUILD_DIR=$build
export QUILLENT_EXE=$build/quillent.exe
export QUILLENT_WINE_DIR=$wine_dir
export QUILLENT_WINEPREFIX=$wine_dir/prefix-fake
export QUILLENT_BROWSER_WORK=$build/bench/extension-work
export QUILLENT_FAKE_COMMAND=$build/tests/browser/browser_fake_command.exe
export QUILLENT_COOKIE_PROBE=$build/tests/network/cookie_probe.dll
node "$root/bench/extension/bench.js"
node "$root/bench/extension/rules_bench.js"
