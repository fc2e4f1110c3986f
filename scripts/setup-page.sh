#!/usr/bin/env bash
# Installs the page's npm packages with `npm ci`, only when ui/node_modules is missing or
# ui/package-lock.json changed since the last install. Safe to run from several builds at once.
set -euo pipefail
ui="$(cd "$(dirname "$0")/../ui" && pwd)"
stamp="$ui/node_modules/.kestrova-lock.sha256"

exec 9<"$ui/package-lock.json"
flock 9

wanted="$(sha256sum "$ui/package-lock.json" | cut -d' ' -f1)"
if [ -d "$ui/node_modules" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  echo "page packages: up to date"
  exit 0
fi

echo "page packages: npm ci"
cd "$ui"
npm ci --no-audit --no-fund
echo "$wanted" >"$stamp"
