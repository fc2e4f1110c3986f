#!/usr/bin/env bash
# Long-run check (not part of the tests): a 2-hour 24000/1001 fps clip at a tiny size, with sound,
# rendered whole through a copying stand-in runner. Prints the frame count of source and output,
# the output's end-of-file offset between picture and sound, the peak temporary disk, and
# Kestrova's own CPU share and peak memory (its tools not counted).
#
#   bash scripts/long-render-check.sh [MINUTES]   (default 120)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
minutes="${1:-120}"
kestrova="$root/build/kestrova"
[ -x "$kestrova" ] || { echo "build Kestrova first (bash scripts/prepare.sh)" >&2; exit 1; }

work="$(mktemp -d /tmp/kestrova-long-XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/binaries" "$work/tmp" "$work/cache" "$work/out"
cp "$root/scripts/bench/copying-runner" "$work/binaries/realesrgan-ncnn-vulkan"
mkdir -p "$work/binaries/models"
export TMPDIR="$work/tmp" XDG_CACHE_HOME="$work/cache"

seconds=$((minutes * 60))
echo "making a ${minutes}-minute 24000/1001 clip..."
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=s=32x24:r=24000/1001:d=$seconds" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:d=$seconds" \
  -c:v libx264 -preset ultrafast -g 240 -pix_fmt yuv420p -c:a aac -b:a 64k "$work/long.mp4"

frames_of() {
  ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1"
}
duration_of() {  # stream kind (v or a), file
  ffprobe -v error -select_streams "$1:0" -show_entries stream=duration -of csv=p=0 "$2"
}

echo "rendering..."
start=$(date +%s.%N)
(cd "$work" && exec "$kestrova" render long.mp4 --preset vhs --scale 4 --no-resume --output "$work/out/" \
   > "$work/render.log" 2>&1) &
render=$!
peak_tmp=0 peak_cache=0 peak_rss=0 peak_private=0 cpu_ticks=0
while kill -0 "$render" 2>/dev/null; do
  pid=$(pgrep -P "$render" -x kestrova || echo "$render")
  if [ -r "/proc/$pid/status" ]; then
    rss=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
    private=$(awk '/RssAnon/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
    [ "${private:-0}" -gt "$peak_private" ] && peak_private=$private
    ticks=$(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0)
    [ "${rss:-0}" -gt "$peak_rss" ] && peak_rss=$rss
    [ "${ticks:-0}" -gt "$cpu_ticks" ] && cpu_ticks=$ticks
  fi
  now=$(du -sb "$work/tmp" 2>/dev/null | cut -f1 || true); [ "${now:-0}" -gt "$peak_tmp" ] && peak_tmp=$now
  now=$(du -sb "$work/cache" 2>/dev/null | cut -f1 || true); [ "${now:-0}" -gt "$peak_cache" ] && peak_cache=$now
  sleep 1
done
wait "$render" || { echo "the render failed:"; tail -5 "$work/render.log"; exit 1; }
end=$(date +%s.%N)

output="$work/out/long_kestrova_vhs_4x.mp4"
source_frames=$(frames_of "$work/long.mp4")
output_frames=$(frames_of "$output")
awk -v start="$start" -v end="$end" -v ticks="$cpu_ticks" -v hz="$(getconf CLK_TCK)" \
    -v sf="$source_frames" -v of="$output_frames" -v vd="$(duration_of v "$output")" \
    -v ad="$(duration_of a "$output")" -v svd="$(duration_of v "$work/long.mp4")" -v sad="$(duration_of a "$work/long.mp4")" -v tmp="$peak_tmp" -v cache="$peak_cache" -v rss="$peak_rss" -v private="$peak_private" \
    -v load="$(cut -d' ' -f1-3 /proc/loadavg)" 'BEGIN {
  wall = end - start
  printf "frames: source %d, output %d (difference %d)\n", sf, of, of - sf
  printf "end of file: picture %.3f s, sound %.3f s, offset %.1f ms (source: %.1f ms; drift %.2f frames)\n", vd, ad, (vd - ad) * 1000, (svd - sad) * 1000, ((vd - ad) - (svd - sad)) * 24000 / 1001
  printf "peak temporary disk: frames %.1f MB, pieces %.1f MB\n", tmp / 1e6, cache / 1e6
  printf "Kestrova itself: %.1f s CPU over %.0f s wall (%.2f%%; %.3f ms per frame), peak RSS %.1f MB (private memory %.1f MB, the rest shared library pages)   load %s\n", ticks / hz, wall, 100 * ticks / hz / wall, 1000 * ticks / hz / sf, rss / 1024, private / 1024, load
}'
