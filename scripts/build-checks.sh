#!/usr/bin/env bash
# Builds the checks tree, build-checks: the back end's C++ test suites and the fuzz targets,
# compiled by clang at -O1 under AddressSanitizer and UndefinedBehaviorSanitizer (see
# cmake/checks.cmake). It embeds the page of the main build, so run it after scripts/prepare.sh.
# Idempotent; scripts/test.sh runs it and then the tests of both trees.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

cmake -S . -B build-checks -DKESTROVA_CHECKS=ON -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKESTROVA_PREBUILT_PAGE_DIR="$root/build/ui/dist" >/dev/null
cmake --build build-checks -j"$(nproc)" --target kestrova_checks
