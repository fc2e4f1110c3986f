#!/usr/bin/env bash
# Cluster benchmark: the demonstration clip with the real runners, rendered locally and on a
# one-node Slurm cluster of this machine (scripts/slurm-test-cluster.sh), with the same settings.
# Prints the wall time of each, the tasks' own time, the scheduling overhead per segment (the
# cluster's wall time less the tasks' and the assembly's, per segment), and whether the two files
# are identical.
#
#   bash scripts/bench-cluster.sh [CLIP] [SEGMENT] [PRESET]     (defaults: demo clip, 30, vhs)
#
# Needs a build and the tools (scripts/prepare.sh). Figures, not assertions; the machine's load is
# printed beside them: rerun when it is busy.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
clip="$(realpath "${1:-$root/ui/public/demo_sample.mp4}")"
segment="${2:-30}"
preset="${3:-vhs}"
kestrova="$root/build/kestrova"
[ -x "$kestrova" ] || { echo "build Kestrova first (bash scripts/prepare.sh)" >&2; exit 1; }

bench="$(mktemp -d /tmp/kestrova-cluster-bench-XXXXXX)"
cluster="$bench/cluster"
cleanup() {
  bash "$root/scripts/slurm-test-cluster.sh" stop "$cluster" >/dev/null 2>&1 || true
  rm -rf "$bench"
}
trap cleanup EXIT
mkdir -p "$bench/tmp" "$bench/cache" "$bench/shared"
export TMPDIR="$bench/tmp" XDG_CACHE_HOME="$bench/cache"
eval "export $(bash "$root/scripts/slurm-test-cluster.sh" start "$cluster")"

seconds_of() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

settings=(--preset "$preset" --segment-frames "$segment")
cd "$root"  # the tool folder is found from here
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
local_wall=$(seconds_of "$kestrova" render "$clip" --no-resume --output "$bench/local.mp4" "${settings[@]}")
load_between="$(cut -d' ' -f1-3 /proc/loadavg)"
cluster_wall=$(seconds_of "$kestrova" render "$clip" --output "$bench/cluster.mp4" "${settings[@]}" \
  --cluster slurm --work-dir "$bench/shared")
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

logs=("$bench"/shared/*/logs)
segments=$(cat "$logs"/segments-*.log | grep -c " restored in ")
tasks=$(cat "$logs"/segments-*.log | sed -n 's/.* restored in \([0-9.]*\) s$/\1/p' | awk '{ s += $1 } END { print s }')
plan=$(grep -o '"total_frames":[0-9]*' "$bench"/shared/*/frames.json | head -n 1 | cut -d: -f2)
identical=no
cmp -s "$bench/local.mp4" "$bench/cluster.mp4" && identical=yes

printf 'clip %s: %s frames, preset %s, %s segments of %s frames\n' "$(basename "$clip")" "$plan" "$preset" \
  "$segments" "$segment"
printf 'local render            %8.1f s   (load before: %s)\n' "$local_wall" "$load_before"
printf 'one-node cluster        %8.1f s   (load before: %s, after: %s)\n' "$cluster_wall" "$load_between" \
  "$load_after"
printf '  tasks, summed         %8.1f s   (%.1f s per segment)\n' "$tasks" "$(awk -v t="$tasks" -v n="$segments" 'BEGIN { print t / n }')"
printf '  overhead per segment  %8.2f s   (planning, queueing, start-up and assembly, spread over segments)\n' \
  "$(awk -v w="$cluster_wall" -v t="$tasks" -v n="$segments" 'BEGIN { print (w - t) / n }')"
printf 'files identical: %s\n' "$identical"
