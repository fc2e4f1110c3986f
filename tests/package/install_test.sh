#!/usr/bin/env bash
# Kestrova as people get it: the Debian package is built from this build, checked (lintian,
# desktop-file-validate, appstreamcli), installed with apt, and used by a new ordinary user with an
# empty home: version, probe, a render with the real CPU runner and the default preset, a "lowres"
# render, a resume after kill -9, and the window under Xvfb with the sample and a preview. Then the
# package is removed and none of its files may be left.
#
# Needs root (it installs into the system, as CI does on its fresh machine). Run through ctest:
# KESTROVA_SOURCE_DIR, KESTROVA_BUILD_DIR and KESTROVA_TEST_OUTPUT come from there.
set -euo pipefail

source_dir="${KESTROVA_SOURCE_DIR:?run through ctest}"
build_dir="${KESTROVA_BUILD_DIR:?run through ctest}"
output="${KESTROVA_TEST_OUTPUT:?run through ctest}"
user="kestrova-test-$$"
work="$(mktemp -d /tmp/kestrova-package-test-XXXXXX)"
chmod 0755 "$work"
installed=false
user_made=false

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

cleanup() {
  local status=$?
  if $user_made; then
    pkill -KILL -u "$user" 2>/dev/null || true
    sleep 0.5
    userdel -r "$user" 2>/dev/null || true
  fi
  if $installed; then apt-get remove -y -qq kestrova >/dev/null 2>&1 || true; fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

[ "$(id -u)" -eq 0 ] || fail "installing a package needs root"
if dpkg-query -W -f='${Status}' kestrova 2>/dev/null | grep -q "install ok installed"; then
  fail "a kestrova package is already installed here; remove it first (apt-get remove kestrova)"
fi
mkdir -p "$output"

# --- The package ---------------------------------------------------------------------------------
step "building the package"
(cd "$build_dir" && cpack -G DEB -B "$work/package" >/dev/null)
deb="$(ls "$work"/package/kestrova_*_amd64.deb)"
version="$(dpkg-deb -f "$deb" Version)"
[[ "$(basename "$deb")" == "kestrova_${version}_amd64.deb" ]] || fail "unexpected package name $(basename "$deb")"

step "checking its files"
lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1 | grep -v "running with root privileges" \
  | tee "$output/lintian.txt" || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian reports errors (see $output/lintian.txt)"
dpkg-deb -x "$deb" "$work/unpacked"
desktop-file-validate "$work"/unpacked/usr/share/applications/com.kestrova.desktop.desktop
appstreamcli validate --no-net "$work"/unpacked/usr/share/metainfo/com.kestrova.desktop.metainfo.xml
depends="$(dpkg-deb -f "$deb" Depends)"
for needed in ffmpeg libgtk-4-1 libwebkitgtk-6.0-4 libdnnl; do
  [[ "$depends" == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done

step "installing it with apt"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
installed=true
dpkg -L kestrova | sort > "$work/files"
[ -x /usr/bin/kestrova ] || fail "no /usr/bin/kestrova"
[ -x /usr/lib/kestrova/realesrgan-ncnn-vulkan ] || fail "no upscaler in /usr/lib/kestrova"
[ -x /usr/lib/kestrova/rife-ncnn-vulkan ] || fail "no interpolator in /usr/lib/kestrova"
[ -f /usr/lib/kestrova/models/realesrgan-x4plus.bin ] || fail "no lowres model in /usr/lib/kestrova/models"

# --- An ordinary user with an empty home ----------------------------------------------------------
step "making the user $user"
useradd --create-home --shell /bin/bash "$user"
user_made=true
home="$(getent passwd "$user" | cut -d: -f6)"
[ -z "$(ls -A "$home" | grep -v '^\.bash\|^\.profile' || true)" ] || fail "the new home is not empty"

# Runs a command as the user, in their home, with an environment a login would give.
as_user() {
  runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin LANG=C.UTF-8 \
    bash -c 'cd "$HOME" && "$@"' bash "$@"
}
# The user's own clips, made by ffmpeg as the user.
make_clip() {  # NAME SIZE FRAMES
  as_user ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$2:rate=10" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
    -frames:v "$3" -shortest -c:v libx264 -pix_fmt yuv420p -c:a aac "$1"
}
frames_of() {
  as_user ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames,width,height \
    -of csv=p=0 "$1"
}

step "kestrova --version"
[ "$(as_user kestrova --version)" = "kestrova $version" ] || fail "--version does not say $version"

step "kestrova probe"
make_clip clip.mp4 160x120 10
probe="$(as_user kestrova probe clip.mp4)"
echo "$probe"
[[ "$probe" == *'"width":160'* && "$probe" == *'"height":120'* ]] || fail "probe: $probe"

step "render with the default preset and the real CPU runner"
as_user kestrova render clip.mp4 --output restored/
[ "$(frames_of "$home/restored/clip_kestrova_vhs_2x.mp4")" = "320,240,10" ] || fail "the vhs render is not 320x240 with 10 frames"

step "render with the lowres preset"
make_clip tiny.mp4 48x32 3
as_user kestrova render tiny.mp4 --preset lowres --output restored/
[ "$(frames_of "$home/restored/tiny_kestrova_lowres_2x.mp4")" = "96,64,3" ] || fail "the lowres render is not 96x64 with 3 frames"

step "motion smoothing with the installed interpolator"
as_user kestrova render tiny.mp4 --preset fps60 --output restored/
[ "$(frames_of "$home/restored/tiny_kestrova_60fps.mp4")" = "48,32,18" ] || fail "the fps60 render is not 48x32 with 18 frames"

step "resume after kill -9"
make_clip long.mp4 320x240 64
as_user kestrova render long.mp4 --segment-frames 16 --output resumed/ >"$work/first-run.txt" 2>&1 &
renderer=$!
piece=""
for _ in $(seq 1 1200); do
  piece="$(find "$home/.cache/kestrova/renders" -name 'piece_*.mp4' 2>/dev/null | head -n 1 || true)"
  [ -n "$piece" ] && break
  kill -0 "$renderer" 2>/dev/null || break
  sleep 0.1
done
[ -n "$piece" ] || fail "no finished piece appeared: $(cat "$work/first-run.txt")"
pkill -KILL -u "$user" -f "kestrova render long.mp4"
wait "$renderer" 2>/dev/null || true
[ ! -e "$home/resumed/long_kestrova_vhs_2x.mp4" ] || fail "the killed render wrote its output"
as_user kestrova render long.mp4 --segment-frames 16 --output resumed/ >"$work/second-run.txt" 2>&1 \
  || fail "the second run failed: $(cat "$work/second-run.txt")"
grep -q "Resuming from segment" "$work/second-run.txt" || fail "the second run did not resume: $(cat "$work/second-run.txt")"
[ "$(frames_of "$home/resumed/long_kestrova_vhs_2x.mp4")" = "640,480,64" ] || fail "the resumed render is not 640x480 with 64 frames"

step "the window under Xvfb, from /usr/bin/kestrova"
user_output="$work/window-output"
install -d -o "$user" "$user_output"
runuser -u "$user" -- env -i HOME="$home" USER="$user" PATH=/usr/bin:/bin LANG=C.UTF-8 \
  KESTROVA_EXECUTABLE=/usr/bin/kestrova KESTROVA_TEST_OUTPUT="$user_output" \
  node --test --test-reporter=spec "$source_dir/tests/package/installed_window_test.mjs"
cp "$user_output"/*.png "$output/" 2>/dev/null || true

# Nothing the program did as the user touched the system's folders.
[ -z "$(find /usr/lib/kestrova /usr/share/kestrova -newer "$work/files" -print -quit)" ] \
  || fail "the program wrote into its installed folders"

# --- Removal ----------------------------------------------------------------------------------------
step "removing the package"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq kestrova >/dev/null
installed=false
left=""
while IFS= read -r path; do
  if [ -e "$path" ] && [ ! -d "$path" ]; then left+="$path"$'\n'; fi
done < "$work/files"
for folder in /usr/lib/kestrova /usr/share/kestrova /usr/share/doc/kestrova; do
  [ ! -e "$folder" ] || left+="$folder"$'\n'
done
[ -z "$left" ] || fail "files left after removal:"$'\n'"$left"
echo "PASS: packaged, installed, used as $user and removed cleanly"
