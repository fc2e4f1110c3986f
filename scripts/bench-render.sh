#!/usr/bin/env bash
# Render benchmark (figures, not assertions): renders the demonstration clip — a preview and a full
# render on the motion-smoothing path with the real RIFE, and a preview on the default upscaling
# path — and prints, per run, the wall time and speed of each stage, the back end's peak memory and
# its own CPU time as a share of the wall time (everything else is spent in ffmpeg and the runners).
#
#   scripts/bench-render.sh [VIDEO]     (run scripts/prepare.sh first; default: the demo clip)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
video="${1:-$root/ui/public/demo_sample.mp4}"
kestrova="${KESTROVA_BIN:-$root/build/kestrova}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
ticks=$(getconf CLK_TCK)

# Runs kestrova with the given arguments (JSON output), stamping every line; samples the process.
measure() {
  local name="$1"; shift
  local log="$out/$name.log" fifo="$out/$name.fifo"
  mkfifo "$fifo"
  "$kestrova" "$@" --json > "$fifo" 2> "$out/$name.tools.log" &
  local pid=$!
  local start; start=$(date +%s.%N)
  ( while IFS= read -r line; do printf '%s %s\n' "$(date +%s.%N)" "$line"; done < "$fifo" ) > "$log" &
  local reader=$!
  local peak=0 cpu=0
  while kill -0 "$pid" 2>/dev/null; do
    if [ -r "/proc/$pid/status" ]; then
      local hwm; hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
      [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
      local stat; stat=$(cat "/proc/$pid/stat" 2>/dev/null || true)
      [ -n "$stat" ] && cpu=$(echo "$stat" | awk '{print $14 + $15}')
    fi
    sleep 0.2
  done
  wait "$pid" || true
  wait "$reader" || true
  local end; end=$(date +%s.%N)
  echo "== $name: $*"
  awk -v start="$start" -v end="$end" -v peak="$peak" -v cpu="$cpu" -v ticks="$ticks" '
    {
      t = $1; $1 = ""; line = substr($0, 2)
      if (match(line, /"stage":"[^"]*"/)) {
        stage = substr(line, RSTART + 9, RLENGTH - 10)
        frames = 0
        if (match(line, /"current_frame":[0-9]+/)) frames = substr(line, RSTART + 16, RLENGTH - 16)
        if (stage != current) { order[++n] = stage; first[stage] = t; current = stage }
        last[stage] = t; done[stage] = frames
      }
    }
    END {
      for (i = 1; i <= n; i++) {
        s = order[i]; next_t = (i < n) ? first[order[i + 1]] : end
        d = next_t - first[s]
        printf "  %-36s %7.2f s", s, d
        if (done[s] > 0 && d > 0) printf "  %6.1f frames/s (%d frames)", done[s] / d, done[s]
        printf "\n"
      }
      wall = end - start
      printf "  wall %.2f s; back end peak RSS %.1f MB; back end CPU %.2f s = %.2f%% of wall\n", wall, peak / 1024, cpu / ticks, 100 * cpu / ticks / wall
    }' "$log"
  grep -h '"ok"\|"err"' "$log" | cut -d' ' -f2- | head -2
}

measure preview-fps60 preview "$video" --at 2 --preset fps60
measure full-fps60 render "$video" --preset fps60 --output "$out/"
measure preview-vhs preview "$video" --at 2 --preset vhs
