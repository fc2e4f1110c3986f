/*
 * Reorders a layer's weights into blocks for the fused kernels, and gathers a small first layer's
 * input bytes to match. The two sides must agree on byte order, since gathered byte k belongs to
 * the weight packed for depth position k. The constructor relies on packs() having accepted the
 * layer and does not check it again.
 */
#include "int8/packed_weights.h"

#include <algorithm>

namespace kestrova::upscaler {

bool PackedWeights::packs(const QuantizedConvolution& layer) {
  const int taps = layer.kernel_size * layer.kernel_size;
  return layer.output_channels % kOutputBlock == 0 && layer.output_channels <= 256 &&
         (layer.input_channels == 64 || layer.input_channels * taps <= kGatheredDepth);
}

PackedWeights::PackedWeights(const QuantizedConvolution& layer)
    : gathered_(layer.input_channels != 64),
      depth_(gathered_ ? kGatheredDepth : 64),
      steps_(gathered_ ? 1 : layer.kernel_size * layer.kernel_size),
      blocks_(layer.output_channels / kOutputBlock) {
  const int taps = layer.kernel_size * layer.kernel_size;
  const int inputs = layer.input_channels;
  const size_t bytes = static_cast<size_t>(steps_) * blocks_ * block_bytes();
  bytes_ = AlignedBuffer(bytes);
  auto* packed = reinterpret_cast<std::int8_t*>(bytes_.data());
  std::fill_n(packed, bytes, std::int8_t{0});
  // [k / 4][n][k % 4] = weight of output block * 16 + n for depth position k of the step.
  for (int step = 0; step < steps_; ++step) {
    for (int block = 0; block < blocks_; ++block) {
      std::int8_t* target = packed + (static_cast<size_t>(step) * blocks_ + block) * block_bytes();
      for (int k = 0; k < depth_; ++k) {
        // With 3 inputs and a 3 x 3 kernel, k = 14 is input 2 of tap 4, while k = 27 to 31 give
        // tap 9 and keep their zeros.
        const int tap = gathered_ ? k / inputs : step;
        const int input = gathered_ ? k % inputs : k;
        if (tap >= taps) continue;  // the gathered bytes past the last tap
        for (int n = 0; n < kOutputBlock; ++n) {
          const int output = block * kOutputBlock + n;
          // For k = 5 and n = 2 this is byte 64 + 8 + 1 = 73 of the block.
          target[(k / 4) * 64 + n * 4 + k % 4] =
              layer.weights[(static_cast<size_t>(output) * inputs + input) * taps + tap];
        }
      }
    }
  }
}

void gather_taps(const PaddedActivation& input, int y, int kernel_size, std::uint8_t* gathered, int pixels) {
  const int pad = kernel_size / 2;
  const int channels = input.channels;
  std::fill_n(gathered, static_cast<size_t>(pixels) * kGatheredDepth, std::uint8_t{0});
  for (int ky = 0; ky < kernel_size; ++ky) {
    const std::uint8_t* row = input.row(y + ky - pad);
    for (int x = 0; x < std::min(pixels, input.width); ++x) {
      std::uint8_t* target = gathered + static_cast<size_t>(x) * kGatheredDepth + ky * kernel_size * channels;
      // At x = 0 this starts in the left border, so the input's pad must be at least half the
      // kernel size.
      const std::uint8_t* source = row + static_cast<ptrdiff_t>(x - pad) * channels;
      std::copy_n(source, static_cast<size_t>(kernel_size) * channels, target);
    }
  }
}

}  // namespace kestrova::upscaler
