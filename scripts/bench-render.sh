#!/usr/bin/env bash
# Render benchmark: the demonstration clip through the real runners (vhs 2x and fps60) in segments
# of SEGMENT frames (default 30), so that extraction, the runner and the encoder overlap. Prints each stage's busy time (wall and CPU seconds, summed over its
# runs), the render's wall time beside the runner's own busy time, and the peak temporary disk
# (frames in TMPDIR, finished pieces in the render state folder).
#
#   bash scripts/bench-render.sh [CLIP] [SEGMENT]
#
# Needs a build (scripts/prepare.sh). Figures, not assertions; the machine's load is printed beside
# them: rerun when it is busy.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
clip="$(realpath "${1:-$root/ui/public/demo_sample.mp4}")"
segment="${2:-30}"
kestrova="$root/build/kestrova"
[ -x "$kestrova" ] || { echo "build Kestrova first (bash scripts/prepare.sh)" >&2; exit 1; }

bench="$(mktemp -d /tmp/kestrova-bench-XXXXXX)"
trap 'rm -rf "$bench"' EXIT
mkdir -p "$bench/binaries" "$bench/tmp" "$bench/cache" "$bench/out"
ln -s "$root/binaries/models" "$bench/binaries/models"
for tool in ffmpeg realesrgan-ncnn-vulkan rife-ncnn-vulkan; do
  cp "$root/scripts/bench/timed-tool.py" "$bench/binaries/$tool"
  chmod +x "$bench/binaries/$tool"
done
export KESTROVA_BENCH_REAL_FFMPEG="$(command -v ffmpeg)"
export KESTROVA_BENCH_REAL_REALESRGAN_NCNN_VULKAN="$root/binaries/realesrgan-ncnn-vulkan"
export KESTROVA_BENCH_REAL_RIFE_NCNN_VULKAN="$root/binaries/rife-ncnn-vulkan"
export TMPDIR="$bench/tmp" XDG_CACHE_HOME="$bench/cache"

# Largest size a folder reaches while a command runs, in MB.
peak_size() {
  local folder="$1" file="$2" most=0 now
  while [ -e "$file.running" ]; do
    now=$(du -sb "$folder" 2>/dev/null | cut -f1 || true)
    [ "${now:-0}" -gt "$most" ] && most=$now
    sleep 0.2
  done
  echo $((most / 1000000)) > "$file"
}

bench_one() {
  local label="$1"; shift
  local log="$bench/times.txt"
  : > "$log"
  export KESTROVA_BENCH_LOG="$log"
  touch "$bench/peak-frames.running" "$bench/peak-pieces.running"
  peak_size "$bench/tmp" "$bench/peak-frames" & local tmp_watch=$!
  peak_size "$bench/cache" "$bench/peak-pieces" & local cache_watch=$!
  local start end
  start=$(date +%s.%N)
  (cd "$bench" && "$kestrova" render "$clip" --no-resume --output "$bench/out/" "$@" >/dev/null)
  end=$(date +%s.%N)
  rm -f "$bench/peak-frames.running" "$bench/peak-pieces.running"
  wait "$tmp_watch" "$cache_watch"
  awk -v label="$label" -v start="$start" -v end="$end" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" \
      -v frames_mb="$(cat "$bench/peak-frames")" -v pieces_mb="$(cat "$bench/peak-pieces")" '
    { w[$1] += $2; c[$1] += $3; n[$1] += 1 }
    END {
      wall = end - start
      printf "%-28s wall %7.1f s   runner busy %7.1f s   wall/runner %.2f   peak frames %d MB, pieces %d MB   load %s\n",
             label, wall, w["runner"], (w["runner"] > 0 ? wall / w["runner"] : 0), frames_mb, pieces_mb, load
      split("extract runner encode assemble", order, " ")
      for (i = 1; i <= 4; i++) { s = order[i]
        printf "    %-9s %3d runs   wall %7.1f s   cpu %7.1f s\n", s, n[s], w[s], c[s] }
    }' "$log"
  rm -rf "$bench/out/"* "$bench/cache/"*
}

echo "clip: $clip ($(nproc) cores)"
bench_one "vhs 2x, $segment-frame segments" --preset vhs --scale 2 --segment-frames "$segment"
bench_one "fps60, $segment-frame segments" --preset fps60 --segment-frames "$segment"
