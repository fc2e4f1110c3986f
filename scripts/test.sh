#!/usr/bin/env bash
# Sets up everything Kestrova needs on a Debian 12 machine (as root), builds it and runs every
# test: the main build's, then the checks tree's (the back end's C++ suites under AddressSanitizer
# and UndefinedBehaviorSanitizer, and a bounded run of each fuzz target). Idempotent. Extra
# arguments go to both ctest runs (for example -R render or -L ui).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/prepare.sh
bash scripts/build-checks.sh
status=0
(cd build && ctest --output-on-failure -j"$(nproc)" "$@") || status=$?
(cd build-checks && ctest --output-on-failure -j"$(nproc)" "$@") || status=$?
exit "$status"
