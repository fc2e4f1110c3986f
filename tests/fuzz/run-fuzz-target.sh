#!/usr/bin/env bash
# Runs one fuzz target for a bounded time, starting from its seeds in tests/fuzz/corpus/NAME.
#   run-fuzz-target.sh FUZZER SECONDS [WORK_DIR [LIBFUZZER_OPTION...]]
# FUZZER is a built target (build-checks/tests/fuzz/NAME). The inputs it finds that reach new code
# go to WORK_DIR/corpus and are read again by the next run; an input that breaks the target is
# kept as WORK_DIR/crash-* (or leak-*, timeout-*, oom-*), and the run fails. The seeds are never
# written. WORK_DIR defaults to findings/NAME beside the target. Further options go to libFuzzer
# (for example -runs=1000000 to stop after that many inputs instead).
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: run-fuzz-target.sh FUZZER SECONDS [WORK_DIR]" >&2; exit 2; }
fuzzer="$1"
seconds="$2"
name="$(basename "$fuzzer")"
seeds="$(cd "$(dirname "$0")" && pwd)/corpus/$name"
work="${3:-$(dirname "$fuzzer")/findings/$name}"
shift $(($# < 3 ? $# : 3))
[ -d "$seeds" ] || { echo "no seeds for $name in $seeds" >&2; exit 2; }
mkdir -p "$work/corpus"

# One input may take at most 10 s (longer counts as a hang) and the whole run 2 GB.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/" "$@" "$work/corpus" "$seeds"
