#!/usr/bin/env bash
# Builds Kestrova's Debian package, build/package/kestrova_<version>_<arch>.deb, and prints its
# path. Sets up and builds everything first (scripts/prepare.sh: packages, page, build, the tool
# folder with every model), so it works on a fresh Debian 12 machine as root.
#
#   bash scripts/package.sh             then   sudo apt-get install ./build/package/kestrova_*.deb
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/prepare.sh
rm -f build/package/kestrova_*.deb
(cd build && cpack -G DEB >/dev/null)
ls "$root"/build/package/kestrova_*.deb
