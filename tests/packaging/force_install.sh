#!/usr/bin/env bash
# Runs force_install.js in a private mount namespace whose /etc/chromium is
# an empty tmpfs, so that the managed policy it writes reaches only the
# Chromium it starts and never the machine's own files.
#   force_install.sh BUILD_DIR
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ -d /etc/chromium ] || { echo "/etc/chromium is missing: run tools/setup.sh (Chromium)" >&2; exit 1; }
command -v unshare >/dev/null || { echo "unshare is missing (util-linux)" >&2; exit 1; }
exec unshare -m bash -c '
  set -e
  mount --make-rprivate /
  mount -t tmpfs -o mode=755 quillent-policies /etc/chromium
  [ -z "$(ls -A /etc/chromium)" ] || { echo "the tmpfs over /etc/chromium is not empty" >&2; exit 1; }
  exec node "$0" "$1"' "$here/force_install.js" "$1"
