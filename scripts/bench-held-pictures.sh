#!/usr/bin/env bash
# Held-picture benchmark: renders three clips with the real CPU upscaler twice, with held pictures
# reused and with --no-reuse, and prints for each the frames in, the frames the runner restored and
# both wall times. The clips: the demonstration clip at 12 pictures a second shown on twos at 24
# (a cartoon drawn on twos), four stills of it as slides of half a second, and the demonstration
# clip itself (nothing held: what looking costs).
#
#   bash scripts/bench-held-pictures.sh [PRESET]   (default: anime)
#
# Needs a build and the tool directory (scripts/prepare.sh). Figures, not assertions; the load is
# printed beside them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
preset="${1:-anime}"
[ -x "$root/build/kestrova" ] || { echo "build Kestrova first (bash scripts/prepare.sh)" >&2; exit 1; }
demo="$root/ui/public/demo_sample.mp4"

bench="$(mktemp -d /tmp/kestrova-held-XXXXXX)"
trap 'rm -rf "$bench"' EXIT
mkdir -p "$bench/bin/binaries" "$bench/tmp" "$bench/cache"
cp "$root/build/kestrova" "$bench/bin/kestrova"
ln -s "$root/binaries/models" "$bench/bin/binaries/models"
ln -s "$root/binaries/rife-ncnn-vulkan" "$bench/bin/binaries/rife-ncnn-vulkan"
# The runner, counting the pictures it is given.
cat > "$bench/bin/binaries/realesrgan-ncnn-vulkan" <<SH
#!/usr/bin/env bash
in=""; args=("\$@")
while [ \$# -gt 0 ]; do [ "\$1" = -i ] && in="\$2"; shift; done
ls "\$in" | wc -l >> "\$KESTROVA_BENCH_RUNNER_LOG"
exec "$root/binaries/realesrgan-ncnn-vulkan" "\${args[@]}"
SH
chmod +x "$bench/bin/binaries/realesrgan-ncnn-vulkan"
export TMPDIR="$bench/tmp" XDG_CACHE_HOME="$bench/cache"

ffmpeg -v error -y -i "$demo" -vf "fps=12,fps=24" -c:v libx264 -crf 18 -pix_fmt yuv420p "$bench/twos.mp4"
ffmpeg -v error -y -i "$demo" -vf "select='not(mod(n\,45))',setpts=N/2/TB,fps=24" -frames:v 48 -c:v libx264 -crf 18 \
  -pix_fmt yuv420p "$bench/slides.mp4"
cp "$demo" "$bench/demo.mp4"

printf '%-8s %7s %22s %22s %8s\n' clip frames "reuse: restored, wall" "no reuse: restored, wall" ratio
for clip in twos slides demo; do
  line=$(printf '%-8s' "$clip")
  frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 \
    "$bench/$clip.mp4")
  line="$line $(printf '%7s' "$frames")"
  walls=()
  for flags in "" "--no-reuse"; do
    export KESTROVA_BENCH_RUNNER_LOG="$bench/$clip${flags:+-all}.runner"
    : > "$KESTROVA_BENCH_RUNNER_LOG"
    start=$(date +%s.%N)
    # shellcheck disable=SC2086
    "$bench/bin/kestrova" render "$bench/$clip.mp4" --preset "$preset" --no-resume $flags \
      --output "$bench/out${flags:+-all}/" > "$bench/$clip${flags:+-all}.log" 2>&1
    wall=$(echo "$(date +%s.%N) - $start" | bc)
    walls+=("$wall")
    restored=$(awk '{s += $1} END {print s}' "$KESTROVA_BENCH_RUNNER_LOG")
    line="$line $(printf '%12s, %7.1f s' "$restored" "$wall")"
  done
  line="$line $(printf '%8.3f' "$(echo "${walls[0]} / ${walls[1]}" | bc -l)")"
  echo "$line  (load: $(cut -d' ' -f1-3 /proc/loadavg))"
done
