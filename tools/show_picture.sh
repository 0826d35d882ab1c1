#!/usr/bin/env bash
# Shows the main job as a person sees it: under Xvfb, a stand-in browser
# window that looks like a browser, a frame with its banner that quillent.exe
# creates (with the fake engine, which paints its URL) and attaches over the
# window's content area, and a screenshot of that window saved as a PNG file
# in the build tree.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILLENT_BUILD_DIR:-$root/build}
tool="$build/tools/picture/quillent_picture.exe"
if [ ! -f "$build/quillent.exe" ] || [ ! -f "$tool" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target quillent quillent_picture quillent_picture_probe quillent_fake_webbrowser >/dev/null
fi
wine_dir="$build/wine"
run="$root/tests/wine/run.sh"
fake_sh="$root/tests/fakes/webbrowser/prefix.sh"
fake_dll="$build/tests/fakes/webbrowser/quillent_fake_webbrowser.dll"
out="$build/quillent-picture.png"

# A display and wineserver of the build tree (started here unless running),
# and a prefix of its own in which the fake engine stands in for Wine's.
display_was_up=0
if [ -f "$wine_dir/display" ] && kill -0 "$(cut -d' ' -f2 "$wine_dir/display")" 2>/dev/null; then
  display_was_up=1
fi
"$run" --dir "$wine_dir" --up
export QUILLENT_FAKE_PREFIX=prefix-picture QUILLENT_WINEPREFIX="$wine_dir/prefix-picture"
cleanup() {
  "$fake_sh" down "$wine_dir" || true
  if [ "$display_was_up" = 0 ]; then QUILLENT_WINEPREFIX= "$run" --dir "$wine_dir" --down || true; fi
}
trap cleanup EXIT
"$fake_sh" up "$wine_dir" "$fake_dll"
rm -f "$out"
"$run" --dir "$wine_dir" "$tool" "Z:$(echo "$build/quillent.exe" | tr / '\\')" "Z:$(echo "$out" | tr / '\\')" |
  tr -d '\r' | grep -v '^picture '
[ -f "$out" ] || { echo "no picture was made" >&2; exit 1; }
echo "Screenshot of the browser window with the banner and the IE page over its content area: $out"
