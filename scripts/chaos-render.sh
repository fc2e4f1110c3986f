#!/usr/bin/env bash
# Stops renders the ways machines stop them, and counts what is lost. A two-minute clip is rendered
# with the stand-in AI runners (tests/stand_ins) ROUNDS times; each round sends a random signal
# (KILL, TERM, HUP or INT) at a random moment, then renders again until the render completes, and
# compares the output with an uninterrupted render's, frame by frame (decoded picture and sound).
#
#   scripts/chaos-render.sh [ROUNDS] [BUILD_DIR]      (default 30 rounds, build/)
#
# Prints: kills survived, frames lost, outputs that differ from the uninterrupted render, and
# leftovers on disk afterwards (frame folders, temporary outputs, kept renders). Not part of the
# tests: it takes about an hour on a 2-core machine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rounds="${1:-30}"
build="$(realpath "${2:-$root/build}")"
kestrova="$build/kestrova"
[ -x "$kestrova" ] || { echo "chaos: build Kestrova first ($kestrova)" >&2; exit 1; }

world="$(mktemp -d /tmp/kestrova-chaos-XXXXXX)"
trap 'rm -rf "$world"' EXIT
export TMPDIR="$world/tmp" XDG_CACHE_HOME="$world/cache"
mkdir -p "$TMPDIR" "$XDG_CACHE_HOME" "$world/binaries/models/rife-v4.6" "$world/out" "$world/reference"
for runner in realesrgan-ncnn-vulkan rife-ncnn-vulkan; do
  install -m 0755 "$root/tests/stand_ins/$runner" "$world/binaries/$runner"
done
for model in realesr-general-x4v3; do touch "$world/binaries/models/$model.param" "$world/binaries/models/$model.bin"; done
cd "$world"  # the tool lookup finds ./binaries

# Two minutes at 24000/1001 fps, every frame a colour of its own, with sound.
ffmpeg -nostdin -v error -y -f lavfi \
  -i "color=c=black:s=64x48:r=24000/1001:d=120,geq=r='mod(N*37\,200)+20':g='mod(N*91\,200)+20':b='mod(N*53\,200)+20'" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=120" -c:v libx264 -preset ultrafast -crf 12 \
  -pix_fmt yuv420p -c:a aac clip.mp4

render() { "$kestrova" render clip.mp4 --segment-frames 240 --output "$1/" "${@:2}"; }
fingerprint() { ffmpeg -nostdin -v error -i "$1" -map 0:v -map 0:a -f framemd5 - | grep -v '^#' | cut -d, -f1,2,6; }

echo "chaos: the uninterrupted render"
started=$(date +%s)
render reference >/dev/null
whole_seconds=$(( $(date +%s) - started + 1 ))
reference="$(fingerprint reference/clip_kestrova_vhs_2x.mp4)"
frames=$(grep -c '^0,' <<<"$reference")

signals=(KILL TERM HUP INT)
survived=0 lost=0 differing=0
for round in $(seq 1 "$rounds"); do
  rm -f out/*.mp4
  signal="${signals[RANDOM % 4]}"
  at="$(awk -v max="$whole_seconds" -v r="$RANDOM" 'BEGIN { printf "%.1f", 1 + (r / 32767) * (max - 1) }')"
  # Kestrova itself in the background (not a subshell around it), so that the signal reaches it.
  "$kestrova" render clip.mp4 --segment-frames 240 --output out/ >/dev/null 2>&1 &
  pid=$!
  sleep "$at"
  kill -s "$signal" "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  runs=1
  until [ -f out/clip_kestrova_vhs_2x.mp4 ]; do
    render out >/dev/null 2>&1 || true
    runs=$((runs + 1))
    [ "$runs" -le 5 ] || break
  done
  if [ ! -f out/clip_kestrova_vhs_2x.mp4 ]; then
    echo "round $round: SIG$signal at ${at}s: no output after $runs runs"
    lost=$((lost + frames)); continue
  fi
  survived=$((survived + 1))
  got="$(fingerprint out/clip_kestrova_vhs_2x.mp4)"
  got_frames=$(grep -c '^0,' <<<"$got")
  [ "$got_frames" -ge "$frames" ] || lost=$((lost + frames - got_frames))
  same="identical to the uninterrupted render"
  if [ "$got" != "$reference" ]; then differing=$((differing + 1)); same="DIFFERS from the uninterrupted render"; fi
  echo "round $round: SIG$signal at ${at}s, completed by run $runs: $got_frames of $frames frames, $same"
done

leftovers=$(( $(find "$TMPDIR" -mindepth 1 -maxdepth 1 | wc -l) + $(find out -name '.*.part' | wc -l) \
  + $(find "$XDG_CACHE_HOME/kestrova/renders" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l) ))
echo
echo "rounds:                          $rounds"
echo "kills survived:                  $survived"
echo "frames lost:                     $lost"
echo "outputs differing from one run:  $differing"
echo "leftovers on disk afterwards:    $leftovers"
