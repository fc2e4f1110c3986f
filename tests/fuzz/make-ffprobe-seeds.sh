#!/usr/bin/env bash
# Writes the ffprobe_report target's seeds: ffprobe's report (run exactly as Kestrova runs it) of a
# tiny clip of each kind of file people bring, made by the real ffmpeg. Run by hand when the kinds
# change; the reports are kept in corpus/ffprobe_report.
#   make-ffprobe-seeds.sh
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/ffprobe_report"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

ff() { ffmpeg -hide_banner -nostdin -loglevel error -y "$@"; }
picture() { echo "testsrc2=size=$1:rate=$2:duration=${3:-0.3}"; }
tone() { echo "sine=frequency=${3:-440}:sample_rate=$1:duration=$2"; }

# Tape captures: DV in AVI with narrow NTSC pixels, interlaced, PCM sound.
ff -f lavfi -i "$(picture 720x480 30000/1001)" -f lavfi -i "$(tone 48000 0.3)" -vf setsar=10/11 \
  -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2 dv-tape.avi
# An old camera's MJPEG clip with 8-bit mono sound.
ff -f lavfi -i "color=c=0x3050C0:size=160x120:rate=15:duration=0.4" -f lavfi -i "$(tone 11025 0.4 300)" \
  -c:v mjpeg -pix_fmt yuvj422p -q:v 2 -c:a pcm_u8 -ac 1 mjpeg-camera.avi
# A phone clip stored sideways, with uneven frame timing, the place it was filmed and its date.
ff -f lavfi -i "$(picture 96x64 30 0.6),setpts='if(eq(N,3),PTS+4,PTS)'" -f lavfi -i "$(tone 44100 0.6 500)" \
  -fps_mode vfr -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac sideways.mp4
ff -i sideways.mp4 -c copy -metadata:s:v:0 rotate=90 -metadata creation_time=2009-07-04T10:20:30Z \
  -metadata "com.apple.quicktime.location.ISO6709=+48.8577+002.2950/" -movflags use_metadata_tags \
  -f mov phone-portrait.mov
# HD video tagged BT.709.
ff -f lavfi -i "$(picture 1280x720 25 0.08)" -f lavfi -i "$(tone 48000 0.08)" \
  -vf "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p" -colorspace bt709 -color_primaries bt709 \
  -color_trc bt709 -color_range tv -c:v libx264 -preset ultrafast -c:a aac hd-bt709.mp4
# A cartoon in MKV: two sound tracks with languages and names, text subtitles, chapters.
printf '[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize\nStyle: Default,Arial,20\n\n[Events]\nFormat: Layer, Start, End, Style, Text\nDialogue: 0,0:00:00.00,0:00:00.50,Default,Hello\n' >subs.ass
printf ';FFMETADATA1\ntitle=Episode 1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=Opening\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=500\nEND=1000\ntitle=Part A\n' >chapters.txt
ff -f lavfi -i "$(picture 64x48 24000/1001 1)" -f lavfi -i "$(tone 48000 1)" -f lavfi -i "$(tone 44100 1 660)" \
  -i subs.ass -i chapters.txt -map 0:v -map 1:a -map 2:a -map 3:s -map_metadata 4 -map_chapters 4 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a:0 libvorbis -c:a:1 flac -c:s ass \
  -metadata:s:a:0 language=eng -metadata:s:a:0 title=English -metadata:s:a:1 language=jpn \
  -metadata:s:a:1 title=Japanese -disposition:a:0 0 -disposition:a:1 default -metadata:s:s:0 language=eng \
  anime-episode.mkv
# A TV capture in MPEG-TS whose picture starts after its sound.
ff -f lavfi -i "$(tone 48000 1.2)" -itsoffset 0.4 -f lavfi -i "$(picture 64x48 25 0.8)" -map 0:a -map 1:v \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a mp2 -f mpegts tv-capture.ts
# A DVD rip: interlaced PAL MPEG-2 with AC-3 sound.
ff -f lavfi -i "$(picture 720x576 25 0.2)" -f lavfi -i "$(tone 48000 0.2)" -vf setsar=16/15 \
  -c:v mpeg2video -flags +ilme+ildct -top 1 -c:a ac3 -f vob dvd-title.vob
# HDR video (PQ, BT.2020).
ff -f lavfi -i "$(picture 128x72 25 0.08)" -vf "format=yuv420p10le" -colorspace bt2020nc \
  -color_primaries bt2020 -color_trc smpte2084 -color_range tv -c:v ffv1 hdr-pq.mkv
# An old phone's 3GP clip: H.263 with low-rate mono sound.
ff -f lavfi -i "$(picture 176x144 15 0.4)" -f lavfi -i "$(tone 8000 0.4)" -c:v h263 -c:a aac -ac 1 \
  -b:a 12k old-phone.3gp
# A Windows camcorder's WMV.
ff -f lavfi -i "$(picture 320x240 30 0.3)" -f lavfi -i "$(tone 44100 0.3)" -c:v wmv2 -c:a wmav2 camcorder.wmv
# A web download: VP9 and Opus in WebM.
ff -f lavfi -i "$(picture 160x90 30 0.3)" -f lavfi -i "$(tone 48000 0.3)" -c:v libvpx-vp9 -deadline realtime \
  -c:a libopus web-download.webm
# Music with cover art: the only picture is the attached one.
ff -f lavfi -i "color=c=red:size=64x64:duration=0.04" -frames:v 1 cover.png
ff -f lavfi -i "$(tone 44100 0.5)" -i cover.png -map 0:a -map 1:v -c:a libmp3lame -c:v copy \
  -disposition:v attached_pic -metadata title=Song song-with-cover.mp3

rm -f "$out"/*.json
for clip in *.avi *.mov *.mp4 *.mkv *.ts *.vob *.3gp *.wmv *.webm *.mp3; do
  [ "$clip" = sideways.mp4 ] && continue
  ffprobe -v quiet -print_format json -show_format -show_streams "$clip" >"$out/${clip%.*}.json"
done
ls -l "$out"
