#!/usr/bin/env bash
# Sets up everything Kestrova needs on a Debian 12 machine (as root), builds it and runs every
# test. Idempotent. Extra arguments go to ctest (for example -R render or -L ui).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/prepare.sh
cd build
ctest --output-on-failure -j"$(nproc)" "$@"
