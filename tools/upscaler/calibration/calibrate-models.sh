#!/usr/bin/env bash
# Recomputes the int8 calibration of every compact model that Kestrova ships and keeps the files
# here, from where scripts/setup-tools.sh copies them beside the models. Run it after a model file
# changes (the calibration records the model files' checksums).
#
#   tools/upscaler/calibration/calibrate-models.sh [--build-dir DIR] [--models DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
build_dir="$root/build"
models="$root/binaries/models"
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir="$2"; shift 2 ;;
    --models) models="$2"; shift 2 ;;
    *) echo "calibrate-models: unknown option $1" >&2; exit 2 ;;
  esac
done

# Every shipped model's calibration meets the quality gate (tools/upscaler/tests/
# int8_quality_test.cpp). One that does not must be kept from -p auto: set its "automatic" to
# false and say why in its "note", which the runner's -v reports.
#
# The clipped share: of each activation's values, those left beyond its range, which the runner
# carries to the next layer at some cost in time. The animation model meets the gate by far with a
# thousandth; the general model needs a hundredth for its restore limit (tools/upscaler/NOTES.md).

# name, scale, file name, clipped share
while read -r name scale file share; do
  "$build_dir/kestrova-upscaler" --calibrate -i "$here/pictures" -m "$models" -n "$name" -s "$scale" \
    --clipped-share "$share"
  cp "$models/$file.int8.json" "$here/$file.int8.json"
done <<'MODELS'
realesr-general-x4v3 4 realesr-general-x4v3 0.01
realesr-animevideov3 2 realesr-animevideov3-x2 0.001
realesr-animevideov3 3 realesr-animevideov3-x3 0.001
realesr-animevideov3 4 realesr-animevideov3-x4 0.001
MODELS
