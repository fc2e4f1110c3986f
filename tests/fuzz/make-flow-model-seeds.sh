#!/usr/bin/env bash
# Writes the flow_model target's seeds: small RIFE-like flow networks (two pictures and a timestep
# stacked and shrunk, strided and residual convolutions, a deconvolution and pixel shuffle into a
# flow, enlarged and cut into two warps and a mask that blends them), each as its ".param" text, a
# NUL byte and its ".bin" weights (zeros: the loader reads them, it does not judge them). Run by hand.
#   make-flow-model-seeds.sh
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/flow_model"
mkdir -p "$out"

f32_tagged() { printf '\0\0\0\0'; head -c $(($1 * 4)) /dev/zero; }
raw() { head -c $(($1 * 4)) /dev/zero; }

# FEATURES: the residual convolutions' channels.
flow_model() {
  local f="$1"
  printf '7767517\n28 40\n'
  printf 'Input in0 0 1 in0\nInput in1 0 1 in1\nInput in2 0 1 in2\n'
  printf 'Split split_a 1 3 in0 a0 a1 a2\nSplit split_b 1 3 in1 b0 b1 b2\n'
  printf 'Concat stack 3 1 a0 b0 in2 c0\n'
  printf 'Interp shrink 1 1 c0 d0 0=2 1=2.500000e-01 2=2.500000e-01\n'
  printf 'Convolution down 1 1 d0 e0 0=%d 1=3 3=2 4=1 5=1 6=%d 9=2 -23310=1,2.000000e-01\n' "$f" $((7 * f * 9))
  printf 'Split split_e 1 2 e0 e1 e2\n'
  printf 'Convolution residual 1 1 e2 f0 0=%d 1=3 4=1 5=1 6=%d\n' "$f" $((f * f * 9))
  printf 'BinaryOp add 2 1 f0 e1 g0\nReLU relu 1 1 g0 h0 0=2.000000e-01\n'
  printf 'Deconvolution up 1 1 h0 i0 0=24 1=4 3=2 4=1 5=1 6=%d\n' $((f * 24 * 16))
  printf 'PixelShuffle shuffle 1 1 i0 flow 0=2\n'
  printf 'Interp enlarge 1 1 flow j0 0=2 1=2.000000e+00 2=2.000000e+00\n'
  printf 'Split split_j 1 3 j0 j1 j2 j3\n'
  printf 'Crop flow_first 1 1 j1 k0 -23309=1,0 -23310=1,2 -23311=1,0\n'
  printf 'BinaryOp scale 1 1 k0 k1 0=2 1=1 2=4.000000e+00\n'
  printf 'rife.Warp warp_first 2 1 a1 k1 l0\n'
  printf 'Crop flow_second 1 1 j2 m0 -23309=1,2 -23310=1,4 -23311=1,0\n'
  printf 'rife.Warp warp_second 2 1 b1 m0 n0\n'
  printf 'Crop mask 1 1 j3 o0 -23309=1,4 -23310=1,5 -23311=1,0\n'
  printf 'Sigmoid squash 1 1 o0 p0\nSplit split_p 1 2 p0 p1 p2\n'
  printf 'BinaryOp complement 1 1 p1 q0 0=7 1=1 2=1.000000e+00\n'
  printf 'BinaryOp weigh_first 2 1 l0 p2 r0 0=2\nBinaryOp weigh_second 2 1 n0 q0 r1 0=2\n'
  printf 'Eltwise blend 2 1 r0 r1 out0 0=1 -23301=2,1.000000e+00,1.000000e+00\n'
  printf '\0'
  f32_tagged $((7 * f * 9)); raw "$f"
  f32_tagged $((f * f * 9)); raw "$f"
  f32_tagged $((f * 24 * 16)); raw 24
}

flow_model 4 > "$out/miniature-4-features"
flow_model 8 > "$out/miniature-8-features"
