#include "int8/subtractive_dither.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>

namespace kestrova::upscaler {
namespace {

constexpr int kCells = kDitherPeriod * kDitherPeriod;
constexpr std::uint32_t kPatternSeed = 20261213;

int wrapped(int value) { return ((value % kDitherPeriod) + kDitherPeriod) % kDitherPeriod; }

const float* tap_correction(const QuantizedConvolution& layer, int ky, int kx, int y, int x) {
  const auto outputs = static_cast<size_t>(layer.output_channels);
  const auto cell = static_cast<size_t>(wrapped(y) * kDitherPeriod + wrapped(x));
  return layer.dither_correction.taps.data() +
         (static_cast<size_t>(ky * layer.kernel_size + kx) * kCells + cell) * outputs;
}

}  // namespace

std::vector<float> dither_pattern(int channels, size_t layer) {
  std::mt19937 generator(kPatternSeed + static_cast<std::uint32_t>(layer));
  std::vector<float> pattern(static_cast<size_t>(kCells) * channels);
  for (int c = 0; c < channels; ++c) {
    int cells[kCells];
    for (int k = 0; k < kCells; ++k) cells[k] = k;
    for (int k = kCells - 1; k > 0; --k) std::swap(cells[k], cells[generator() % static_cast<std::uint32_t>(k + 1)]);
    for (int k = 0; k < kCells; ++k)
      pattern[static_cast<size_t>(cells[k]) * channels + c] = (static_cast<float>(k) + 0.5f) / kCells;
  }
  return pattern;
}

DitherCorrection dither_correction(const QuantizedConvolution& layer, const std::vector<float>& pattern) {
  const int size = layer.kernel_size;
  const int pad = size / 2;
  const int inputs = layer.input_channels;
  const auto outputs = static_cast<size_t>(layer.output_channels);
  DitherCorrection correction{std::vector<float>(static_cast<size_t>(size * size) * kCells * outputs, 0.0f),
                              std::vector<float>(kCells * outputs, 0.0f)};
  for (int ky = 0; ky < size; ++ky) {
    for (int kx = 0; kx < size; ++kx) {
      const int tap = ky * size + kx;
      for (int py = 0; py < kDitherPeriod; ++py) {
        for (int px = 0; px < kDitherPeriod; ++px) {
          const float* offsets =
              pattern.data() +
              static_cast<size_t>(wrapped(py + ky - pad) * kDitherPeriod + wrapped(px + kx - pad)) * inputs;
          const size_t cell = static_cast<size_t>(py * kDitherPeriod + px) * outputs;
          float* target = correction.taps.data() + static_cast<size_t>(tap) * kCells * outputs + cell;
          for (size_t o = 0; o < outputs; ++o) {
            double sum = 0;
            for (int c = 0; c < inputs; ++c) {
              const size_t weight = ((o * inputs + c) * size + ky) * size + kx;
              sum += static_cast<double>(layer.weights[weight]) * (offsets[c] - 0.5);
            }
            target[o] = static_cast<float>(sum * layer.weight_scales[o] * layer.input.scale);
            correction.interior[cell + o] += target[o];
          }
        }
      }
    }
  }
  return correction;
}

DitherRowCorrection::DitherRowCorrection(const QuantizedConvolution& layer, int y, int height, int width)
    : layer_(layer),
      y_(y),
      height_(height),
      width_(width),
      pad_(layer.kernel_size / 2),
      outputs_(static_cast<size_t>(layer.output_channels)),
      interior_(layer.dither_correction.interior.data() + static_cast<size_t>(wrapped(y)) * kDitherPeriod * outputs_) {
  if (y >= pad_ && y < height - pad_) return;
  // Near the top or bottom some kernel rows fall outside.
  own_interior_.assign(kDitherPeriod * outputs_, 0.0f);
  for (int px = 0; px < kDitherPeriod; ++px) add_taps(own_interior_.data() + px * outputs_, px, false);
  interior_ = own_interior_.data();
}

int DitherRowCorrection::first_interior() const { return std::min(pad_, width_); }

int DitherRowCorrection::end_interior() const { return std::max(first_interior(), width_ - pad_); }

const float* DitherRowCorrection::at(int x) {
  if (x >= first_interior() && x < end_interior()) return interior_ + wrapped(x) * outputs_;
  edge_.assign(outputs_, 0.0f);
  add_taps(edge_.data(), x, true);
  return edge_.data();
}

bool DitherRowCorrection::row_inside(int ky) const { return y_ + ky - pad_ >= 0 && y_ + ky - pad_ < height_; }

void DitherRowCorrection::add_taps(float* sum, int x, bool clip_columns) const {
  for (int ky = 0; ky < layer_.kernel_size; ++ky) {
    if (!row_inside(ky)) continue;
    for (int kx = 0; kx < layer_.kernel_size; ++kx) {
      if (clip_columns && (x + kx - pad_ < 0 || x + kx - pad_ >= width_)) continue;
      const float* tap = tap_correction(layer_, ky, kx, y_, x);
      for (size_t o = 0; o < outputs_; ++o) sum[o] += tap[o];
    }
  }
}

namespace {

// Compiled for AVX-512, AVX2 and the baseline, chosen at load time.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"))) void subtract_columns(
    float* __restrict values, int first, int count, size_t outputs, const float* __restrict corrections,
    bool repeating) {
  for (int x = first; x < first + count; ++x) {
    const float* subtrahend = repeating ? corrections + static_cast<size_t>(x % kDitherPeriod) * outputs : corrections;
    float* pixel = values + static_cast<size_t>(x) * outputs;
#pragma omp simd
    for (size_t o = 0; o < outputs; ++o) pixel[o] -= subtrahend[o];
  }
}

void subtract_row(float* values, int width, size_t outputs, DitherRowCorrection& correction) {
  const int first = correction.first_interior(), end = correction.end_interior();
  subtract_columns(values, first, end - first, outputs, correction.interior(), true);
  for (int x = 0; x < width; ++x) {
    if (x < first || x >= end) subtract_columns(values, x, 1, outputs, correction.at(x), false);
  }
}

}  // namespace

void remove_dither(const QuantizedConvolution& layer, float* result, int first, int count, int height, int width) {
  if (layer.dither_correction.empty()) return;
  const auto outputs = static_cast<size_t>(layer.output_channels);
  for (int y = first; y < first + count; ++y) {
    DitherRowCorrection row(layer, y, height, width);
    subtract_row(result + static_cast<size_t>(y - first) * width * outputs, width, outputs, row);
  }
}

}  // namespace kestrova::upscaler
