#!/usr/bin/env bash
# Makes the real photographs among the int8 calibration pictures, and the ones held out from
# calibration for the quality gate (tests/fixtures), from desktop backgrounds that Debian packages
# ship: mate-backgrounds and lomiri-wallpapers-16.04 (install them with
#   apt-get install -y --no-install-recommends mate-backgrounds lomiri-wallpapers-16.04
# first). Each photograph is brought to a video frame's form: cropped to 4:3, averaged down to
# 320x240 (calibration) or 160x120 (held out), lightly noised as tape or a small sensor would,
# then put through MPEG-2 and back (4:2:0 chroma, blocks and ringing), as a DVD or a camcorder's
# video leaves it. The committed files are what calibration and the tests used; this script
# records how they were made. NOTICE and ../tests/fixtures/NOTICE give each original's
# author and licence.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
mate=/usr/share/backgrounds/mate/nature
lomiri=/usr/share/backgrounds

# frame SOURCE SIZE OUTPUT
frame() {
  local work
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' RETURN
  ffmpeg -loglevel error -y -i "$1" -vf "crop='min(iw,ih*4/3)':'min(ih,iw*3/4)',scale=$2:flags=area,\
format=yuv420p,noise=alls=4:allf=t:all_seed=17" -c:v mpeg2video -q:v 5 -frames:v 1 "$work/frame.mpg"
  ffmpeg -loglevel error -y -i "$work/frame.mpg" -frames:v 1 -pix_fmt rgb24 "$3"
}

# Calibration.
frame "$mate/Dune.jpg" 320x240 "$here/pictures/photo-dune.png"
frame "$mate/GreenMeadow.jpg" 320x240 "$here/pictures/photo-meadow.png"
frame "$mate/LadyBird.jpg" 320x240 "$here/pictures/photo-ladybird.png"
frame "$mate/Storm.jpg" 320x240 "$here/pictures/photo-storm.png"
frame "$mate/Wood.jpg" 320x240 "$here/pictures/photo-wood.png"
frame "$lomiri/Wine_by_Jakkub_Mede.jpg" 320x240 "$here/pictures/photo-wine.png"
frame "$lomiri/aitzgorri_by_Aitzol_Berasategi.jpg" 320x240 "$here/pictures/photo-hills.png"
frame "$lomiri/life_by_Aitzol_Berasategi.jpg" 320x240 "$here/pictures/photo-stream.png"
frame "$lomiri/seeding_by_Clements_Engelhardt.jpg" 320x240 "$here/pictures/photo-dandelions.png"
frame "$lomiri/Picture_0B_by_freespace.jpg" 320x240 "$here/pictures/photo-fig.png"

# Held out for the quality gate (tests/int8_quality_test.cpp).
fixtures="$here/../tests/fixtures"
frame "$lomiri/friends_by_Aitzol_Berasategi.jpg" 160x120 "$fixtures/photo-dogs-160x120.png"
frame "$lomiri/Picture_1A_by_freespace.jpg" 160x120 "$fixtures/photo-brushes-160x120.png"
frame "$lomiri/picosdeeuropa_by_Aitzol_Berasategi.jpg" 160x120 "$fixtures/photo-mountains-160x120.png"
