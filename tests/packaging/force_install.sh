#!/usr/bin/env bash
# Runs force_install.js in a private mount namespace whose /etc/chromium is
# an empty tmpfs, so that the managed policy it writes reaches only the
# Chromium it starts and never the machine's own files.
#   force_install.sh BUILD_DIR
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ -d /etc/chromium ] || { echo "/etc/chromium is missing: run tools/setup.sh (Chromium)" >&2; exit 1; }
command -v unshare >/dev/null || { echo "unshare is missing (util-linux)" >&2; exit 1; }
# In a chroot (a bare Debian made for CI) "/" is no mount of its own and its
# propagation cannot be changed: the namespace then keeps the surrounding
# mount's, and the tmpfs is used only when it cannot be seen outside it.
exec unshare -m --propagation unchanged bash -c '
  set -e
  mount --make-rprivate / 2>/dev/null || true
  mount -t tmpfs -o mode=755 quillent-policies /etc/chromium
  if awk '"'"'$5 == "/etc/chromium" { for (i = 7; $i != "-"; ++i) if ($i ~ /^shared:/) found = 1 } END { exit !found }'"'"' /proc/self/mountinfo; then
    umount /etc/chromium
    echo "a tmpfs over /etc/chromium would be seen outside this namespace (a shared mount): not used" >&2
    exit 1
  fi
  [ -z "$(ls -A /etc/chromium)" ] || { echo "the tmpfs over /etc/chromium is not empty" >&2; exit 1; }
  exec node "$0" "$1"' "$here/force_install.js" "$1"
