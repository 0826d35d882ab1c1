#!/usr/bin/env bash
# Installs everything the build and the tests need, and fetches the sources of
# the third-party libraries. Idempotent and non-interactive: on a ready machine
# it only checks and returns.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
third="$root/third_party/src"
export DEBIAN_FRONTEND=noninteractive

need_pkgs=(g++-mingw-w64-i686-posix mingw-w64-tools wine wine32:i386 xvfb xauth
           cmake ninja-build dpkg-dev googletest clang libclang-rt-14-dev python3 x11-utils
           chromium wixl msitools openssl)

missing=()
for p in "${need_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The browser tests' driver runs on node; a node that brings its own npm counts.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

deb_src_file=/etc/apt/sources.list.d/quillent-src.sources
need_update=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need_update=1
fi
if [ ! -f "$deb_src_file" ] && ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  # Source entries for the machine's own suites, copied from its binary entries.
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$deb_src_file"
  elif [ -f /etc/apt/sources.list ]; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' > /etc/apt/sources.list.d/quillent-src.list
  fi
  need_update=1
fi

have_sources() {
  ls -d "$third"/cjson-*/ >/dev/null 2>&1 && ls -d "$third"/tinyxml-*/ >/dev/null 2>&1
}

if [ ${#missing[@]} -gt 0 ] || ! have_sources; then
  need_update=1
fi

if [ $need_update -eq 1 ]; then
  apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if ! have_sources; then
  mkdir -p "$third"
  (cd "$third" && apt-get source -qq cjson tinyxml 2>&1 | grep -v "_apt" || true)
  have_sources || { echo "setup: apt-get source cjson tinyxml failed" >&2; exit 1; }
fi
# The browser tests' driver (playwright-core, which never downloads a
# browser: the tests use the system's Chromium), as package-lock.json pins it.
browser="$root/tests/browser"
stamp="$browser/node_modules/.installed-package-lock.json"
if ! cmp -s "$browser/package-lock.json" "$stamp"; then
  echo "setup: npm ci in tests/browser"
  (cd "$browser" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error >/dev/null) ||
    { echo "setup: npm ci in tests/browser failed" >&2; exit 1; }
  cp "$browser/package-lock.json" "$stamp"
fi
echo "setup: ready"
