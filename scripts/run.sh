#!/usr/bin/env bash
# Sets everything up on a Debian 12 machine (as root), then runs Kestrova: with a display it opens
# the window; without one it restores the demonstration clip from the terminal.
# Extra arguments go to kestrova (for example a video to open).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/prepare.sh

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$root/build/kestrova" "$@"
fi

mkdir -p "$root/output"
echo "No display here: restoring the demonstration clip from the terminal instead."
status=0
"$root/build/kestrova" render "$root/ui/public/demo_sample.mp4" --output "$root/output/" || status=$?
if [ "$status" -eq 0 ]; then
  echo
  echo "The restored clip is $root/output/demo_sample_kestrova_vhs_2x.mp4"
fi
echo "To open the window, run this command on a desktop session (or start $root/build/kestrova there)."
echo "More: $root/build/kestrova --help"
exit "$status"
