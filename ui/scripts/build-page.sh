#!/usr/bin/env bash
# Builds the page into OUT_DIR (the build folder's ui/dist when CMake runs it): packages first when
# needed, then the type check and Vite.
#   build-page.sh OUT_DIR
# Builds from several build folders may run at once: each writes only its own OUT_DIR (the type
# check writes nothing). Vite refuses a second build of the same project while one runs, a guard
# against starting a command twice by mistake; these builds share no output, so they pass it.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: build-page.sh OUT_DIR" >&2; exit 2; }
out="$1"
ui="$(cd "$(dirname "$0")/.." && pwd)"
bash "$ui/../scripts/setup-page.sh"
cd "$ui"
node_modules/.bin/tsc -p .
node_modules/.bin/vite build --logLevel warn --outDir "$out" --emptyOutDir --bypass-lock
