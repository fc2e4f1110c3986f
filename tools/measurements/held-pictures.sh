#!/usr/bin/env bash
# Measures how the frames of held pictures differ from each other, and how different pictures
# differ, on the JPEG pictures a render hands the AI runner; the held-picture thresholds
# (src/render/held_picture.h) are chosen from what this prints (docs/held-pictures.md).
#
#   bash tools/measurements/held-pictures.sh [WORK_FOLDER]
#
# Each fixture is made twice with ffmpeg at 640x480: clean (straight from the filters) and as a
# file would bring it (encoded, then decoded again). A pair of consecutive frames is "same" when
# its two clean frames are the same picture sample for sample, "different" otherwise. For each
# encoding and class the script prints the distribution of each statistic over the pairs (the
# statistic of a pair is its worst block's), then runs the decision on every fixture. Needs
# build/held-picture-survey (cmake --build build --target held-picture-survey).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
survey="${SURVEY:-$root/build/held-picture-survey}"
[ -x "$survey" ] || { echo "build the survey first: cmake --build build --target held-picture-survey" >&2; exit 1; }
work="${1:-$(mktemp -d /tmp/held-pictures-XXXXXX)}"
mkdir -p "$work"
demo="$root/ui/public/demo_sample.mp4"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

# The render's way of taking frames: BT.601 full-range 4:2:0 JPEG at quality 1.
to_frames="scale=out_range=pc:out_color_matrix=bt601:flags=bicubic,format=yuvj420p"
take_frames() {  # INPUT_ARGS... -- OUTPUT
  local args=() out
  while [ "$1" != "--" ]; do args+=("$1"); shift; done
  out="$2"
  ffmpeg -v error -y "${args[@]}" -c:v mjpeg -q:v 1 -f image2pipe "$out"
}

# A still of the demonstration clip: a detailed natural picture to hold or move things over.
still="movie=$demo,select=eq(n\\,60),loop=loop=-1:size=1,setpts=N/30/TB,fps=30"

# Fixtures: name and filter graph (a single output, 640x480).
declare -A graphs=(
  [twos]="movie=$demo,fps=12,fps=24,trim=end_frame=72"
  [threes]="testsrc2=size=640x480:rate=8,fps=24,trim=end_frame=72"
  [moving_2px]="$still[bg];color=c=0xc04040:size=16x16:rate=30[box];[bg][box]overlay=x=300+2*n:y=200:shortest=1,trim=end_frame=60"
  [moving_1px_faint]="$still[bg];color=c=0x909090:size=12x12:rate=30[box];[bg][box]overlay=x=300+n:y=200:shortest=1,trim=end_frame=60"
  [fade_2s]="$still,trim=end_frame=60,fade=out:st=0:d=2"
  [fade_4s]="$still,trim=end_frame=120,fade=out:st=0:d=4"
  [caption]="$still,drawtext=fontfile=$font:text='Look out!':x=220:y=380:fontsize=28:fontcolor=white:enable='eq(n\\,20)',trim=end_frame=40"
  [slides]="$still,drawtext=fontfile=$font:text='Slide %{eif\\:floor(n/25)\\:d}':x=40:y=40:fontsize=32:fontcolor=yellow,trim=end_frame=100"
  [demo]="movie=$demo"
)
order=(twos threes moving_2px moving_1px_faint fade_2s fade_4s caption slides demo)

# Encodings a held picture reaches Kestrova through: none, H.264 at three qualities, MPEG-2 as on a
# DVD (a keyframe every 15 frames, B frames), MPEG-4 part 2.
declare -A encodings=(
  [clean]=""
  [h264_crf18]="-c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p"
  [h264_crf23]="-c:v libx264 -preset medium -crf 23 -pix_fmt yuv420p"
  [h264_crf28]="-c:v libx264 -preset medium -crf 28 -g 24 -pix_fmt yuv420p"
  [mpeg2_4M]="-c:v mpeg2video -b:v 4M -maxrate 8M -bufsize 1835k -g 15 -bf 2 -pix_fmt yuv420p"
  [mpeg4_q5]="-c:v mpeg4 -q:v 5 -g 30 -pix_fmt yuv420p"
)
encoding_order=(clean h264_crf18 h264_crf23 h264_crf28 mpeg2_4M mpeg4_q5)

for name in "${order[@]}"; do
  clean="$work/$name.clean.mjpeg"
  [ -s "$clean" ] || take_frames -filter_complex "${graphs[$name]},scale=640:480,$to_frames" -- "$clean"
  for encoding in "${encoding_order[@]}"; do
    [ "$encoding" = clean ] && continue
    [ "$name" = demo ] && continue  # the demonstration clip is already an encoded file
    file="$work/$name.$encoding.mkv"
    # shellcheck disable=SC2086
    [ -s "$file" ] || ffmpeg -v error -y -filter_complex "${graphs[$name]},scale=640:480" ${encodings[$encoding]} "$file"
    [ -s "$work/$name.$encoding.mjpeg" ] || take_frames -i "$file" -vf "$to_frames" -- "$work/$name.$encoding.mjpeg"
  done
done

# The statistics of every pair, one table per fixture and encoding.
for name in "${order[@]}"; do
  for encoding in "${encoding_order[@]}"; do
    frames="$work/$name.$encoding.mjpeg"
    [ -s "$frames" ] || continue
    "$survey" pairs "$frames" "$work/$name.clean.mjpeg" > "$work/$name.$encoding.pairs.tsv"
  done
done

python3 - "$work" "${order[*]}" "${encoding_order[*]}" <<'PY'
import csv, sys, os
work, names, encodings = sys.argv[1], sys.argv[2].split(), sys.argv[3].split()
stats = ["Y_block_mean", "Y_block_shift", "Y_sample", "Y_mean_shift", "C_block_mean", "C_block_shift", "C_sample", "C_mean_shift"]
def quantiles(values):
    values = sorted(values)
    pick = lambda q: values[min(len(values) - 1, int(q * (len(values) - 1) + 0.5))]
    return values[0], pick(0.5), pick(0.95), values[-1]
rows = {}
for name in names:
    for encoding in encodings:
        path = os.path.join(work, f"{name}.{encoding}.pairs.tsv")
        if not os.path.exists(path): continue
        for row in csv.DictReader(open(path), delimiter="\t"):
            rows.setdefault((encoding, row["truth"]), []).append((name, row))
print("Distribution of each statistic over pairs of consecutive frames (min / median / 95% / max);")
print("a pair's statistic is its worst 8x8 block's (mean shifts: the whole plane's, absolute).")
for (encoding, truth), entries in sorted(rows.items()):
    label = {"S": "same picture", "D": "different pictures"}[truth]
    print(f"\n{encoding}, {label}: {len(entries)} pairs from {sorted(set(n for n, _ in entries))}")
    for stat in stats:
        values = [abs(float(r[stat])) for _, r in entries]
        print(f"  {stat:14s} " + " / ".join(f"{v:7.3f}" for v in quantiles(values)))
# The closest calls: the largest "same" and the smallest "different" of each statistic, by fixture.
print("\nPer fixture: largest value among its same pairs | smallest among its different pairs")
for name in names:
    for encoding in encodings:
        path = os.path.join(work, f"{name}.{encoding}.pairs.tsv")
        if not os.path.exists(path): continue
        table = list(csv.DictReader(open(path), delimiter="\t"))
        same = [r for r in table if r["truth"] == "S"]
        diff = [r for r in table if r["truth"] == "D"]
        cells = []
        for stat in ["Y_block_mean", "Y_block_shift", "Y_mean_shift", "C_block_mean", "C_block_shift", "Y_sample"]:
            s = max((abs(float(r[stat])) for r in same), default=float("nan"))
            d = min((abs(float(r[stat])) for r in diff), default=float("nan"))
            cells.append(f"{stat}={s:.2f}|{d:.2f}")
        print(f"  {name:17s} {encoding:11s} same={len(same):3d} diff={len(diff):3d}  " + "  ".join(cells))
PY

echo
echo "Decisions with the thresholds in src/render/held_picture.h (held: frames not restored;"
echo "wrongly held: a different picture reused; missed: a held picture restored again):"
for name in "${order[@]}"; do
  for encoding in "${encoding_order[@]}"; do
    frames="$work/$name.$encoding.mjpeg"
    [ -s "$frames" ] || continue
    printf '  %-17s %-11s ' "$name" "$encoding"
    "$survey" decide "$frames" "$work/$name.clean.mjpeg" | grep -v '^wrongly held:' | tr '\n' ' '
    echo
  done
done

# The trade-off behind the thresholds: for each block threshold (the plane's mean shift at the
# chosen 0.15), frames wrongly held over every fixture (must be none) and the share of truly held
# frames that are reused, per encoding.
echo
echo "Block threshold sweep (mean shift 0.15): wrongly held frames in all fixtures; held frames reused per encoding"
for block in 1.5 2 2.5 3 3.5 4 5 6 8; do
  line="  block_mean<=$block:"
  wrong_total=0
  for encoding in "${encoding_order[@]}"; do
    held=0 truly=0
    for name in "${order[@]}"; do
      frames="$work/$name.$encoding.mjpeg"
      [ -s "$frames" ] || continue
      read -r h t w < <("$survey" decide "$frames" "$work/$name.clean.mjpeg" "$block" 0.15 |
        awk '$1=="held"{h=$2} $1=="truly_held"{t=$2} $1=="wrongly_held"{w=$2} END{print h, t, w}')
      held=$((held + h - w)) truly=$((truly + t)) wrong_total=$((wrong_total + w))
    done
    line="$line $encoding $held/$truly"
  done
  echo "$line  wrongly held: $wrong_total"
done
echo "(fixtures in $work)"
