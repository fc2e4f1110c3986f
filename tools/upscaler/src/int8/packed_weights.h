#pragma once
// An int8 convolution's weights in the order that dot products of 4 input bytes with 16 outputs'
// weights read them, the shared layout of the fused kernels (amx_convolution.h, vnni_convolution.h):
//
//   [step][output block of 16][depth / 4][16 outputs][4 bytes]
//
// so that 64 bytes hold 4 input positions of 16 outputs: one row of a matrix-unit weight tile, or
// one vector of a VNNI dot product. A step is one kernel tap reading a pixel's `depth` input
// channels; a first layer with few input channels (the picture's 3) has one step instead, reading
// all its taps gathered per pixel into 32 bytes (byte (ky * size + kx) * channels + c), the rest
// of which stay zero.

#include <cstdint>

#include "float/tensor.h"
#include "int8/padded_activation.h"
#include "int8/quantized_network.h"

namespace kestrova::upscaler {

constexpr int kOutputBlock = 16;    // outputs per block
constexpr int kGatheredDepth = 32;  // bytes per pixel when a first layer's taps are gathered

class PackedWeights {
 public:
  // The layers whose weights pack: outputs in whole blocks (at most 256), and 64 input channels
  // or taps that gather into 32 bytes.
  static bool packs(const QuantizedConvolution& layer);
  explicit PackedWeights(const QuantizedConvolution& layer);

  bool gathered() const { return gathered_; }
  int depth() const { return depth_; }
  int steps() const { return steps_; }
  int blocks() const { return blocks_; }
  // The depth / 4 x 64 bytes of one step and output block, 64-byte aligned.
  const std::int8_t* at(int step, int block) const {
    return reinterpret_cast<const std::int8_t*>(bytes_.data()) +
           (static_cast<size_t>(step) * blocks_ + block) * block_bytes();
  }
  size_t block_bytes() const { return static_cast<size_t>(depth_) * kOutputBlock; }

 private:
  bool gathered_;
  int depth_;   // bytes of input per step: 64, or 32 gathered
  int steps_;   // one per tap, or one gathered
  int blocks_;  // output blocks
  AlignedBuffer bytes_;
};

// A first layer's taps of row y gathered per pixel (PackedWeights' layout) for `pixels` pixels,
// each kGatheredDepth bytes; pixels past the row's end stay zero.
void gather_taps(const PaddedActivation& input, int y, int kernel_size, std::uint8_t* gathered, int pixels);

}  // namespace kestrova::upscaler
