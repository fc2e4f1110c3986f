#!/usr/bin/env bash
# Builds the page into OUT_DIR (the build folder's ui/dist when CMake runs it): packages first when
# needed, then the type check and Vite. Each build folder has its own OUT_DIR, so builds from
# several folders may run at once.
#   build-page.sh OUT_DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: build-page.sh OUT_DIR" >&2; exit 2; }
out="$1"
ui="$(cd "$(dirname "$0")/.." && pwd)"
bash "$ui/../scripts/setup-page.sh"
cd "$ui"
node_modules/.bin/tsc -p .
node_modules/.bin/vite build --logLevel warn --outDir "$out" --emptyOutDir
