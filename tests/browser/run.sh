#!/usr/bin/env bash
# One browser test case: bash run.sh <case>. Says what is missing rather
# than skipping: the set-up installs Chromium, node and the driver.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
command -v node >/dev/null || { echo "node is missing: run tools/setup.sh" >&2; exit 1; }
[ -x /usr/bin/chromium ] || { echo "/usr/bin/chromium is missing: run tools/setup.sh" >&2; exit 1; }
[ -f "$here/node_modules/playwright-core/package.json" ] ||
  { echo "playwright-core is missing in $here/node_modules: run tools/setup.sh" >&2; exit 1; }
exec node "$here/run.js" "$@"
