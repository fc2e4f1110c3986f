#!/usr/bin/env bash
# Installs the Debian packages Kestrova needs to build, run and test.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config git ca-certificates
  nlohmann-json3-dev libcli11-dev libbrotli-dev brotli libgtest-dev libgmock-dev
  # the checks tree: clang with its sanitizers and libFuzzer
  clang libclang-rt-14-dev
  # the Debian package: its dependencies, checks of its files, completions to test
  dpkg-dev lintian appstream desktop-file-utils groff-base man-db bash-completion zsh fish
  # desktop shell
  libgtk-4-dev libwebkitgtk-6.0-dev libsoup-3.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  # media tools
  ffmpeg
  # CPU super-resolution runner
  libdnnl-dev libturbojpeg0-dev libpng-dev
  # AI runners (Vulkan, CPU device where there is no GPU)
  mesa-vulkan-drivers libvulkan1 libgomp1 vulkan-tools
  # page build (the machine's Node.js brings npm; Debian's npm is only needed without it)
  nodejs
  # the page's typeface (first match of its font stack on Linux)
  fonts-inter
  # the page's browser check (headless)
  chromium
  # cluster renders: the workload manager's programs, and the one-node test cluster
  slurm-wlm munge
  # tests under a real display
  xvfb xauth webkit2gtk-driver xdotool dbus-x11 dbus-bin dbus-daemon xdg-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -eq 0 ]; then
  echo "packages: all present"
  exit 0
fi

echo "packages: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
