#!/usr/bin/env bash
# Builds the page into ui/dist: packages first when needed, then the type check and Vite.
# Builds from several build folders share ui/dist, so they take turns.
set -euo pipefail
ui="$(cd "$(dirname "$0")/.." && pwd)"
bash "$ui/../scripts/setup-page.sh"
exec 9<"$ui/package.json"
flock 9
cd "$ui"
npm run build --silent
