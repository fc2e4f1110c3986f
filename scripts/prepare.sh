#!/usr/bin/env bash
# Everything before running: Debian packages, the page's npm packages, the build in ./build and the
# tool directory ./binaries (AI runners and models). Idempotent; the README's commands call it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/install-packages.sh
bash scripts/setup-page.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
bash scripts/setup-tools.sh --build-dir "$root/build"
