#!/usr/bin/env bash
# Makes the demonstration clip: 640x480 at 24000/1001 fps, 181 frames (7.55 s), H.264 with a
# 48 kHz AAC track, made to look like a worn home-video transfer (soft, noisy, warm, interlaced,
# with a camcorder date stamp) entirely from ffmpeg's synthetic sources.
#
#   scripts/make-demo-clip.sh [OUTPUT]    (default: ui/public/demo_sample.mp4)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
output="${1:-$root/ui/public/demo_sample.mp4}"
font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf

# Two fields per frame: the scene is made at twice the frame rate and woven into interlaced frames.
scene="mandelbrot=size=640x480:rate=48000/1001:start_scale=3.0:end_scale=0.2:maxiter=900:inner=mincol,
  trim=end_frame=362,
  hue=h=25*sin(t*0.6):s=0.85,
  gblur=sigma=1.2,
  scale=360:270:flags=bilinear,scale=640:480:flags=bicubic,
  eq=contrast=0.88:brightness=0.03:saturation=0.75:gamma=1.08,
  colorbalance=rs=0.10:gs=0.02:bs=-0.10:rh=0.06:bh=-0.05,
  chromashift=cbh=3:crh=-2,
  noise=c0s=16:c0f=t+u:c1s=10:c1f=t+u:c2s=10:c2f=t+u,
  vignette=angle=PI/4.5,
  drawtext=fontfile=$font:text='PLAY ▶':x=36:y=30:fontsize=26:fontcolor=white@0.85:shadowx=2:shadowy=2,
  drawtext=fontfile=$font:text='JUN 14 1994':x=430:y=420:fontsize=24:fontcolor=0xffe9a0@0.9:shadowx=2:shadowy=2,
  tinterlace=mode=interleave_top,
  setfield=tff,setpts=N/(24000/1001)/TB,format=yuv420p"

audio="sine=frequency=196:sample_rate=48000,volume=0.18[tone];
  anoisesrc=color=pink:sample_rate=48000:amplitude=0.05[hiss];
  [tone][hiss]amix=inputs=2:normalize=0,lowpass=f=6500,highpass=f=80,atrim=end=7.55"

ffmpeg -v error -y \
  -f lavfi -i "$(echo "$scene" | tr -d '\n')" \
  -f lavfi -i "$(echo "$audio" | tr -d '\n')" \
  -frames:v 181 -c:v libx264 -preset slow -profile:v high -b:v 600k -maxrate 800k -bufsize 1600k -r 24000/1001 \
  -flags +ildct+ilme -x264-params tff=1 -pix_fmt yuv420p -tag:v avc1 \
  -c:a aac -b:a 64k -ar 48000 -ac 2 -shortest -movflags +faststart \
  "$output"
echo "demo clip: $output ($(stat -c %s "$output") bytes)"
