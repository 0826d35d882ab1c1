#!/usr/bin/env bash
# Builds the benchmarks, runs them under Wine in the fake control's prefix
# and ends with one table made from their RESULT lines.
#   bench/run.sh                 every benchmark
#   bench/run.sh NAME [ARGS...]  one program (e.g. attach_bench), then its table
# QUILLENT_BUILD_DIR names the build tree (default build/), QUILLENT_EXE
# another host to measure (default: the build's quillent.exe). A display and
# wineserver this script started are stopped at its end.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${QUILLENT_BUILD_DIR:-$root/build}" && pwd)
wine_dir=$build/wine
run="$root/tests/wine/run.sh"
fake_dll=$build/tests/fakes/webbrowser/quillent_fake_webbrowser.dll

all=(pipes channel_bench request_path_bench hooks_bench attach_bench banner_paint filters_bench frames_bench banner_bench update extension site_list)
if [ $# -gt 0 ]; then names=("$1"); shift; else names=("${all[@]}"); fi

targets=(quillent quillent_fake_webbrowser stand_in_browser echo_host)
for name in "${names[@]}"; do
  case $name in
    update) targets+=(update_bench) ;;
    extension|pipes|site_list) ;;
    banner_paint) targets+=(attach_bench) ;;
    *) targets+=("$name") ;;
  esac
done
cmake --build "$build" --target "${targets[@]}" >/dev/null || { echo "build failed"; exit 1; }

display_alive() { [ -f "$wine_dir/display" ] && kill -0 "$(cut -d' ' -f2 "$wine_dir/display")" 2>/dev/null; }
started=0
if ! display_alive; then
  "$run" --dir "$wine_dir" --up || { echo "no display"; exit 1; }
  started=1
fi
"$root/tests/fakes/webbrowser/prefix.sh" up "$wine_dir" "$fake_dll" || { echo "no fake control prefix"; exit 1; }
log=$(mktemp)
dpi_up=0
finish() {
  [ "$dpi_up" = 0 ] || "$root/tests/banner/dpi_prefix.sh" down "$wine_dir" 120
  if [ "$started" = 1 ]; then
    "$root/tests/fakes/webbrowser/prefix.sh" down "$wine_dir"
    "$run" --dir "$wine_dir" --down
  fi
  rm -f "$log"
}
trap finish EXIT

export QUILLENT_EXE="${QUILLENT_EXE:-$build/quillent.exe}"
for name in "${names[@]}"; do
  echo "== $name"
  if [ "$name" = update ]; then
    timeout 1800 "$root/bench/update/run.sh" "$build"
  elif [ "$name" = site_list ]; then
    timeout 600 node "$root/bench/extension/site_list_bench.mjs"
  elif [ "$name" = extension ]; then
    timeout 1800 "$root/bench/extension/run.sh" "$build"
  elif [ "$name" = banner_paint ]; then
    # The same measure at 96 and at 120 DPI (the banner tests' prefix).
    exe=$(find "$build/bench" -name attach_bench.exe | head -n1)
    QUILLENT_WINEPREFIX="$wine_dir/prefix-fake" timeout 1800 "$run" --dir "$wine_dir" "$exe" --banner-paint "$@" &&
      dpi_up=1 && "$root/tests/banner/dpi_prefix.sh" up "$wine_dir" "$fake_dll" 120 &&
      QUILLENT_WINEPREFIX="$wine_dir/prefix-fake-120dpi" timeout 1800 "$run" --dir "$wine_dir" "$exe" --banner-paint "$@"
  elif [ "$name" = pipes ]; then
    timeout 1800 "$root/bench/pipes/run.sh" "$build" "$@"
  else
    exe=$(find "$build/bench" -name "$name.exe" | head -n1)
    [ -n "$exe" ] || { echo "FAILED|$name|not built" | tee -a "$log"; continue; }
    QUILLENT_WINEPREFIX="$wine_dir/prefix-fake" timeout 1800 "$run" --dir "$wine_dir" "$exe" "$@"
  fi 2>&1 | tr -d '\r' | tee -a "$log"
  rc=${PIPESTATUS[0]}
  [ "$rc" = 0 ] || echo "FAILED|$name|exit code $rc" | tee -a "$log"
done
echo
echo "Quillent against its baseline: both sides interleaved in one run, min and median over the runs"
python3 "$root/bench/support/result_table.py" "$log"
