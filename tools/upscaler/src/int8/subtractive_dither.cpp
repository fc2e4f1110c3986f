/*
 * Makes the table of rounding offsets for a convolution's input and works out what those offsets,
 * together with the zero point, add to the convolution's integer sums. Both functions number a
 * cell as row * 4 + column and keep channels innermost, so a table from dither_pattern can go
 * straight into input_offset_sums.
 */
#include "int8/subtractive_dither.h"

#include <cstdint>
#include <random>
#include <utility>

namespace kestrova::upscaler {
namespace {

constexpr std::uint32_t kPatternSeed = 20261213;

}  // namespace

std::vector<float> dither_pattern(int channels, size_t layer) {
  std::mt19937 generator(kPatternSeed + static_cast<std::uint32_t>(layer));
  std::vector<float> pattern(static_cast<size_t>(kDitherCells) * channels);
  for (int c = 0; c < channels; ++c) {
    int cells[kDitherCells];
    for (int k = 0; k < kDitherCells; ++k) cells[k] = k;
    // A Fisher-Yates shuffle written out by hand: the standard fixes the output of mt19937, but
    // not how std::shuffle or the distributions use it.
    for (int k = kDitherCells - 1; k > 0; --k)
      std::swap(cells[k], cells[generator() % static_cast<std::uint32_t>(k + 1)]);
    // k = 0 gives -0.46875 and k = 15 gives 0.46875; the sixteen values of a channel sum to zero.
    for (int k = 0; k < kDitherCells; ++k)
      pattern[static_cast<size_t>(cells[k]) * channels + c] = (static_cast<float>(k) + 0.5f) / kDitherCells - 0.5f;
  }
  return pattern;
}

InputOffsetSums input_offset_sums(const QuantizedConvolution& layer, const std::vector<float>& pattern) {
  const int size = layer.kernel_size;
  const int pad = size / 2;
  const int inputs = layer.input_channels;
  const auto outputs = static_cast<size_t>(layer.output_channels);
  const auto zero_point = static_cast<double>(layer.input.zero_point);
  if (pattern.empty() && layer.input.zero_point == 0) return {};
  InputOffsetSums sums{std::vector<float>(static_cast<size_t>(size * size) * kDitherCells * outputs, 0.0f)};
  for (int ky = 0; ky < size; ++ky) {
    for (int kx = 0; kx < size; ++kx) {
      const int tap = ky * size + kx;
      for (int py = 0; py < kDitherPeriod; ++py) {
        for (int px = 0; px < kDitherPeriod; ++px) {
          // The input pixel this tap reads for an output pixel in cell (py, px).
          const size_t cell =
              static_cast<size_t>(dither_cell(py + ky - pad) * kDitherPeriod + dither_cell(px + kx - pad));
          // With a 3x3 kernel (pad 1), the top tap of an output pixel in row cell 0 reads row -1,
          // which dither_cell maps to cell 3.
          const float* offsets = pattern.empty() ? nullptr : pattern.data() + cell * inputs;
          float* target =
              sums.taps.data() + (static_cast<size_t>(tap) * kDitherCells + py * kDitherPeriod + px) * outputs;
          for (size_t o = 0; o < outputs; ++o) {
            double sum = 0;
            for (int c = 0; c < inputs; ++c) {
              const size_t weight = ((o * inputs + c) * size + ky) * size + kx;
              sum += static_cast<double>(layer.weights[weight]) * (zero_point + (offsets ? offsets[c] : 0.0f));
            }
            target[o] = static_cast<float>(sum);
          }
        }
      }
    }
  }
  return sums;
}

}  // namespace kestrova::upscaler
