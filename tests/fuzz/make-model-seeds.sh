#!/usr/bin/env bash
# Writes the ncnn_model target's seeds: small models with the layer structure of the real ones
# (the general model, the animation video model brought to 2x, the anime model's dense blocks),
# each as its ".param" text, a NUL byte and its ".bin" weights, in both weight storages the loader
# reads. The weights are zeros: the loader reads them, it does not judge them. Run by hand.
#   make-model-seeds.sh
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/ncnn_model"
mkdir -p "$out"

# Weight blobs as the .bin file holds them.
f32_tagged() { printf '\0\0\0\0'; head -c $(($1 * 4)) /dev/zero; }
f16_tagged() { printf '\x47\x6b\x30\x01'; head -c $((($1 * 2 + 3) / 4 * 4)) /dev/zero; }
raw() { head -c $(($1 * 4)) /dev/zero; }

# The general model's structure with 4 features instead of 64: a convolution body, a 4x pixel
# shuffle, plus the input enlarged by nearest resizing. TAGGED names the kernels' storage; an
# optional last layer brings the 4x result to 2x as the animation video model does.
compact_model() {
  local tagged="$1" to_2x="${2:-}"
  if [ -n "$to_2x" ]; then printf '7767517\n9 10\n'; else printf '7767517\n8 9\n'; fi
  printf 'Input data 0 1 data\n'
  printf 'Split split0 1 2 data in_0 in_1\n'
  printf 'Convolution conv0 1 1 in_1 c0 0=4 1=3 4=1 5=1 6=108\n'
  printf 'PReLU prelu0 1 1 c0 p0 0=4\n'
  printf 'Convolution conv1 1 1 p0 c1 0=48 1=3 4=1 5=1 6=1728\n'
  printf 'PixelShuffle shuffle 1 1 c1 s 0=4\n'
  printf 'Interp resize 1 1 in_0 r 0=1 1=4.000000e+00 2=4.000000e+00\n'
  if [ -n "$to_2x" ]; then
    printf 'BinaryOp add 2 1 s r x4\n'
    printf 'Interp down 1 1 x4 output 0=3 1=5.000000e-01 2=5.000000e-01\n'
  else
    printf 'BinaryOp add 2 1 s r output\n'
  fi
  printf '\0'
  "$tagged" 108; raw 4   # conv0 kernel and bias
  raw 4                  # prelu0 slopes
  "$tagged" 1728; raw 48 # conv1 kernel and bias
}

# The anime model's structure, small: a dense block with leaky activations, concatenation and a
# weighted residual sum, then two 2x nearest resizes with convolutions.
dense_model() {
  printf '7767517\n12 14\n'
  printf 'Input in 0 1 data\n'
  printf 'Convolution conv_first 1 1 data f 0=4 1=3 4=1 5=1 6=108\n'
  printf 'Split split_f 1 3 f f_0 f_1 f_2\n'
  printf 'Convolution dense1 1 1 f_0 d1 0=2 1=3 4=1 5=1 6=72 9=2 -23310=1,2.000000e-01\n'
  printf 'Concat cat1 2 1 f_1 d1 c1\n'
  printf 'Convolution dense2 1 1 c1 d2 0=4 1=3 4=1 5=1 6=216\n'
  printf 'Eltwise residual 2 1 d2 f_2 e 0=1 -23301=2,2.000000e-01,1.000000e+00\n'
  printf 'Interp up1 1 1 e u1 0=1 1=2.000000e+00 2=2.000000e+00\n'
  printf 'Convolution conv_up1 1 1 u1 cu1 0=4 1=3 4=1 5=1 6=144 9=2 -23310=1,2.000000e-01\n'
  printf 'Interp up2 1 1 cu1 u2 0=1 1=2.000000e+00 2=2.000000e+00\n'
  printf 'Convolution conv_up2 1 1 u2 cu2 0=4 1=3 4=1 5=1 6=144 9=1\n'
  printf 'Convolution conv_last 1 1 cu2 output 0=3 1=3 4=1 5=0 6=108\n'
  printf '\0'
  f32_tagged 108; raw 4  # conv_first
  f32_tagged 72; raw 2   # dense1
  f32_tagged 216; raw 4  # dense2
  f32_tagged 144; raw 4  # conv_up1
  f32_tagged 144; raw 4  # conv_up2
  f32_tagged 108         # conv_last, no bias
}

compact_model f16_tagged >"$out/general-x4-half"
compact_model f32_tagged >"$out/general-x4-float"
compact_model f16_tagged to_2x >"$out/animevideo-x2-half"
dense_model >"$out/anime-dense-x4-float"
ls -l "$out"
