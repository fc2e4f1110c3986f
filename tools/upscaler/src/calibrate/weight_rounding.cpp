/*
 * Decides for each weight of a convolution whether it rounds up or down, given how the layer's
 * inputs vary together. InputMoments::add turns sampled pixels into rows of dequantized input
 * patches and adds their products to one matrix; it may be called for many pictures before the
 * matrix is used. choose_weight_rounding damps that matrix, inverts it and factors the inverse,
 * then goes through each output channel's weights in order, pushing each rounding error onto the
 * weights still open and finally the bias. The patch layout in add must match the order of the
 * weights.
 */
#include "calibrate/weight_rounding.h"

#include <oneapi/dnnl/dnnl.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "int8/subtractive_dither.h"

namespace kestrova::upscaler {
namespace {

// Rows are gathered into blocks so that the matrix update is one large product instead of one per
// pixel.
constexpr size_t kRowsPerBlock = 2048;
constexpr double kDamping = 0.01;  // share of the mean diagonal added to it: keeps the matrix invertible

using Matrix = std::vector<double>;  // square, row-major

// Lower-triangular L with a = L L^T, in place.
void cholesky(Matrix& a, int n) {
  // Goes column by column, since column j needs the finished columns to its left.
  for (int j = 0; j < n; ++j) {
    double diagonal = a[j * n + j];
    for (int k = 0; k < j; ++k) diagonal -= a[j * n + k] * a[j * n + k];
    // Written as a negation so that a NaN is refused too.
    if (!(diagonal > 0)) throw std::runtime_error("the input moments are not positive definite");
    diagonal = std::sqrt(diagonal);
    a[j * n + j] = diagonal;
    for (int i = j + 1; i < n; ++i) {
      double value = a[i * n + j];
      for (int k = 0; k < j; ++k) value -= a[i * n + k] * a[j * n + k];
      a[i * n + j] = value / diagonal;
    }
    // The input is a full symmetric matrix, so the part above the diagonal must be cleared to
    // leave a true lower triangle.
    for (int i = 0; i < j; ++i) a[i * n + j] = 0;
  }
}

// The inverse of a symmetric positive definite matrix, through its Cholesky factor.
Matrix inverse(Matrix a, int n) {
  cholesky(a, n);
  Matrix l_inverse(static_cast<size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) {
    l_inverse[i * n + i] = 1 / a[i * n + i];
    for (int j = 0; j < i; ++j) {
      double value = 0;
      for (int k = j; k < i; ++k) value -= a[i * n + k] * l_inverse[k * n + j];
      l_inverse[i * n + j] = value / a[i * n + i];
    }
  }
  Matrix result(static_cast<size_t>(n) * n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) {
      double value = 0;
      // The inverse is L^-T L^-1. L^-1 is lower-triangular, so terms with k < i are zero and are
      // skipped.
      for (int k = i; k < n; ++k) value += l_inverse[k * n + i] * l_inverse[k * n + j];
      result[i * n + j] = result[j * n + i] = value;
    }
  }
  return result;
}

}  // namespace

// One entry per weight of an output channel plus one for the bias: 64 channels with a 3 x 3 kernel
// give 577.
InputMoments::InputMoments(int input_channels, int kernel_size)
    : input_channels_(input_channels),
      kernel_size_(kernel_size),
      size_(input_channels * kernel_size * kernel_size + 1),
      matrix_(static_cast<size_t>(size_) * size_, 0.0f) {}

void InputMoments::add(const Tensor& input, InputQuantizer quantizer, int pixel_step, int first_pixel,
                       const std::vector<float>& dither) {
  const Shape s = input.shape();
  const int k = kernel_size_, pad = k / 2;
  std::vector<float> rows;
  rows.reserve(kRowsPerBlock * size_);
  auto flush = [&] {
    const auto count = static_cast<dnnl_dim_t>(rows.size() / size_);
    if (count == 0) return;
    // matrix += rows^T rows
    dnnl_sgemm('T', 'N', size_, size_, count, 1.0f, rows.data(), size_, rows.data(), size_, 1.0f, matrix_.data(),
               size_);
    rows.clear();
  };
  // Pixels are numbered across row ends, so the sampled columns shift: with width 5 and step 4,
  // pixels 0, 4 and 8 are columns 0, 4 and 3.
  for (int pixel = first_pixel; pixel < s.height * s.width; pixel += pixel_step) {
    const int y = pixel / s.width, x = pixel % s.width;
    const size_t start = rows.size();
    rows.resize(start + size_, 0.0f);
    float* row = rows.data() + start;
    for (int ky = 0; ky < k; ++ky) {
      for (int kx = 0; kx < k; ++kx) {
        const int sy = y + ky - pad, sx = x + kx - pad;
        if (sy < 0 || sy >= s.height || sx < 0 || sx >= s.width) continue;  // zero padding
        const std::uint8_t* values = input.u8() + (static_cast<size_t>(sy) * s.width + sx) * input_channels_;
        const float* offsets =
            dither.empty() ? nullptr
                           : dither.data() + static_cast<size_t>(dither_cell(sy) * kDitherPeriod + dither_cell(sx)) *
                                                 input_channels_;
        for (int c = 0; c < input_channels_; ++c) {
          const float removed = offsets ? offsets[c] : 0.0f;
          // Channel first, then kernel row and column, as in the weights: with k = 3, channel 2,
          // row 1, column 0 goes to entry 21.
          row[(c * k + ky) * k + kx] =
              (static_cast<float>(values[c]) - static_cast<float>(quantizer.zero_point) - removed) * quantizer.scale;
        }
      }
    }
    row[size_ - 1] = 1.0f;
    if (rows.size() >= kRowsPerBlock * size_) flush();
  }
  // Adds the last, partly filled block.
  flush();
}

std::vector<std::uint8_t> choose_weight_rounding(const ConvolutionLayer& layer, const InputMoments& moments) {
  const int n = moments.size();
  const int per_output = n - 1;
  // The moments are plain sums, not divided by the number of rows. That does not matter here: the
  // damping follows the mean diagonal, and a common scale cancels in the ratio upper(j, k) /
  // upper(j, j).
  Matrix hessian(moments.matrix().begin(), moments.matrix().end());
  double mean_diagonal = 0;
  for (int i = 0; i < n; ++i) mean_diagonal += hessian[i * n + i];
  mean_diagonal = std::max(mean_diagonal / n, 1e-12);
  for (int i = 0; i < n; ++i) hessian[i * n + i] += kDamping * mean_diagonal;
  // U: the upper Cholesky factor of the inverse, as GPTQ uses it.
  Matrix factor = inverse(std::move(hessian), n);
  cholesky(factor, n);
  auto upper = [&](int row, int column) { return factor[static_cast<size_t>(column) * n + row]; };

  std::vector<std::uint8_t> bits((layer.weights.size() + 7) / 8, 0);
  std::vector<double> remaining(n);
  for (int o = 0; o < layer.output_channels; ++o) {
    const float* original = layer.weights.data() + static_cast<size_t>(o) * per_output;
    float largest = 0;
    for (int i = 0; i < per_output; ++i) largest = std::max(largest, std::fabs(original[i]));
    // The same float arithmetic as quantize_convolution, so that "down" means the same step there.
    const float float_step = largest > 0 ? largest / 127.0f : 1.0f;
    const double step = float_step;
    for (int i = 0; i < per_output; ++i) remaining[i] = original[i];
    // The bias comes last, so it can absorb error from every weight, but it is not rounded itself.
    remaining[per_output] = layer.bias.empty() ? 0.0 : layer.bias[o];
    for (int j = 0; j < per_output; ++j) {
      const double down = std::floor(original[j] / float_step);
      const double wanted = remaining[j] / step;
      // The two candidates come from the original weight, the choice from the value after earlier
      // errors. An original of 2.6 steps that has drifted to 2.3 rounds down to 2, not up to 3.
      // The largest weight, at 127 steps, cannot go up.
      const bool up = std::fabs(wanted - (down + 1)) < std::fabs(wanted - down) && down + 1 <= 127;
      const double error = (remaining[j] - (up ? down + 1 : down) * step) / upper(j, j);
      // Only later entries change, so a decision once made stands.
      for (int k = j + 1; k < n; ++k) remaining[k] -= error * upper(j, k);
      if (up) {
        const size_t index = static_cast<size_t>(o) * per_output + j;
        bits[index / 8] |= static_cast<std::uint8_t>(1u << (index % 8));
      }
    }
  }
  return bits;
}

}  // namespace kestrova::upscaler
