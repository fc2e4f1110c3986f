/*
 * Rearranges, resizes and combines channels-last tensors with plain loops; the parallel ones split
 * rows or flat indices so that no two threads write the same value. Shapes are not checked: sizes
 * taken from one tensor are applied to the others, so a mismatch reads or writes out of bounds.
 * The pixel_shuffle_add functions nest from whole picture to rows to a single row and must pick
 * channels just as pixel_shuffle does, while both resizes work backwards from an output position
 * to the input samples it needs.
 */
#include "float/tensor_ops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "model/float_formats.h"

namespace kestrova::upscaler {
namespace {

// Index of channel c of pixel (y, x) in a channels-last tensor.
size_t at(Shape shape, int y, int x, int c = 0) {
  // The cast comes first so that the whole product is computed in size_t; in int, a large tensor's
  // index could overflow.
  return (static_cast<size_t>(y) * shape.width + x) * shape.channels + c;
}

// Cubic convolution weights (a = -0.75) for the four samples around a position t in [0, 1).
std::array<float, 4> cubic_weights(float t) {
  // The four weights sum to 1, so flat areas keep their value. At t = 0 they are 0, 1, 0, 0 and
  // the sample is reproduced; at t = 0.5 they are -0.09375, 0.59375, 0.59375, -0.09375.
  constexpr float a = -0.75f;
  auto near = [](float d) { return ((a + 2) * d - (a + 3)) * d * d + 1; };       // |d| <= 1
  auto far = [](float d) { return ((a * d - 5 * a) * d + 8 * a) * d - 4 * a; };  // 1 < |d| < 2
  return {far(t + 1), near(t), near(1 - t), far(2 - t)};
}

// The four input positions along one axis that one output position reads, with the weight of each.
struct CubicTap {
  std::array<int, 4> index;
  std::array<float, 4> weight;
};

// Sample positions keep pixel centres aligned: output i looks at input (i + 0.5) * in / out - 0.5.
std::vector<CubicTap> cubic_taps(int in_size, int out_size) {
  std::vector<CubicTap> taps(out_size);
  const double ratio = static_cast<double>(in_size) / out_size;
  for (int i = 0; i < out_size; ++i) {
    const double position = (i + 0.5) * ratio - 0.5;
    // Floor, not a plain cast, because positions near the start are negative. Enlarging 4 to 8,
    // output 0 lies at -0.25: base is -1 and t is 0.75, where truncation would give base 0 and a
    // negative t.
    const int base = static_cast<int>(std::floor(position));
    taps[i].weight = cubic_weights(static_cast<float>(position - base));
    // Positions outside the input repeat the edge sample, so the weights still sum to 1 there. In
    // that example -2, -1, 0, 1 become 0, 0, 0, 1.
    for (int k = 0; k < 4; ++k) taps[i].index[k] = std::clamp(base - 1 + k, 0, in_size - 1);
  }
  return taps;
}

float apply(BinaryOperation operation, float a, float b) {
  switch (operation) {
    case BinaryOperation::add:
      return a + b;
    case BinaryOperation::subtract:
      return a - b;
    case BinaryOperation::multiply:
      return a * b;
    case BinaryOperation::maximum:
      return std::max(a, b);
    case BinaryOperation::minimum:
      return std::min(a, b);
  }
  // Reached only when no case matches; the first operand then passes through unchanged.
  return a;
}

// Copies `count` values, with both indices counted in values rather than bytes. Equal types are
// copied bit for bit; otherwise one side must be f32 and the other bf16, since the last two
// branches assume that pair. Quantized bytes can therefore only go to a quantized output.
void copy_converted(const Tensor& from, size_t from_index, Tensor& to, size_t to_index, int count) {
  if (from.type() == to.type()) {
    const size_t size = element_size(from.type());
    std::memcpy(static_cast<std::byte*>(to.data()) + to_index * size,
                static_cast<const std::byte*>(from.data()) + from_index * size, count * size);
  } else if (from.type() == ElementType::f32) {
    for (int c = 0; c < count; ++c) to.bf16()[to_index + c] = float_to_bfloat16(from.f32()[from_index + c]);
  } else {
    for (int c = 0; c < count; ++c) to.f32()[to_index + c] = bfloat16_to_float(from.bf16()[from_index + c]);
  }
}

}  // namespace

void pixel_shuffle(const Tensor& in, Tensor& out, const PixelShuffleLayer& layer) {
  const Shape is = in.shape();
  const Shape os = out.shape();
  const int r = layer.factor;
  const float* src = in.f32();
  float* dst = out.f32();
#pragma omp parallel for
  for (int y = 0; y < os.height; ++y) {
    for (int x = 0; x < os.width; ++x) {
      const int dy = y % r;
      const int dx = x % r;
      const float* pixel = src + at(is, y / r, x / r);
      float* target = dst + at(os, y, x);
      for (int c = 0; c < os.channels; ++c) {
        // Channel-major input keeps the r x r values of one output channel together; the other
        // order keeps the output channels of one sub-position together. With r = 2, 3 output
        // channels, dy = 1, dx = 0 and c = 1, the first reads channel 6 and the second channel 7.
        const int channel = layer.channel_major ? (c * r + dy) * r + dx : (dy * r + dx) * os.channels + c;
        target[c] = pixel[channel];
      }
    }
  }
}

// Walks the result one input pixel at a time: no divisions per output value, and each input
// pixel's channels and the picture value under it are read once for the r x r block they make.
void pixel_shuffle_add_row(const float* in_row, const float* picture_row, int width, int dy, float* out_row,
                           const PixelShuffleLayer& layer) {
  const int r = layer.factor;
  constexpr int channels = 3;
  const int in_channels = channels * r * r;
  for (int x = 0; x < width; ++x) {
    const float* pixel = in_row + static_cast<size_t>(x) * in_channels;
    const float* under = picture_row + static_cast<size_t>(x) * channels;
    // One input pixel fills r neighbouring output pixels of this row, so targets advance r times
    // as fast as the picture; the block's other rows come from calls with another dy.
    float* target = out_row + static_cast<size_t>(x) * r * channels;
    for (int dx = 0; dx < r; ++dx) {
      for (int c = 0; c < channels; ++c) {
        const int channel = layer.channel_major ? (c * r + dy) * r + dx : (dy * r + dx) * channels + c;
        target[dx * channels + c] = pixel[channel] + under[c];
      }
    }
  }
}

void pixel_shuffle_add_rows(const float* in_rows, int first, int count, const Tensor& picture, Tensor& out,
                            const PixelShuffleLayer& layer) {
  const Shape ps = picture.shape();
  const Shape os = out.shape();
  const int r = layer.factor;
  const int in_channels = os.channels * r * r;
  for (int y = first; y < first + count; ++y) {
    // `in_rows` begins at row `first`, while the picture and the output are addressed by their
    // full row numbers. With first = 10 and factor 2, y = 11 reads the second row of `in_rows` and
    // picture row 11, and writes output rows 22 and 23.
    const float* in_row = in_rows + static_cast<size_t>(y - first) * ps.width * in_channels;
    for (int dy = 0; dy < r; ++dy)
      pixel_shuffle_add_row(in_row, picture.f32() + at(ps, y, 0), ps.width, dy, out.f32() + at(os, y * r + dy, 0),
                            layer);
  }
}

void pixel_shuffle_add(const Tensor& in, const Tensor& picture, Tensor& out, const PixelShuffleLayer& layer) {
  const Shape is = in.shape();
  const size_t row_values = static_cast<size_t>(is.width) * is.channels;
#pragma omp parallel for
  // Each input row owns its own `factor` output rows, so the threads never write to the same one.
  for (int y = 0; y < is.height; ++y) pixel_shuffle_add_rows(in.f32() + y * row_values, y, 1, picture, out, layer);
}

void resize_nearest(const Tensor& in, Tensor& out) {
  const Shape is = in.shape();
  const Shape os = out.shape();
  const float* src = in.f32();
  float* dst = out.f32();
#pragma omp parallel for
  for (int y = 0; y < os.height; ++y) {
    // Integer division rounds down: enlarging 2 rows to 4 reads rows 0, 0, 1, 1. For a whole
    // factor this equals y / factor, which is why pixel_shuffle_add can add one picture pixel to a
    // whole block.
    const int sy = static_cast<int>(static_cast<long>(y) * is.height / os.height);
    for (int x = 0; x < os.width; ++x) {
      const int sx = static_cast<int>(static_cast<long>(x) * is.width / os.width);
      std::memcpy(dst + at(os, y, x), src + at(is, sy, sx), sizeof(float) * os.channels);
    }
  }
}

void resize_bicubic(const Tensor& in, Tensor& out) {
  const Shape is = in.shape();
  const Shape os = out.shape();
  // Taps depend on one axis only, so they are worked out once per row and column and then just
  // read by the threads.
  const auto rows = cubic_taps(is.height, os.height);
  const auto columns = cubic_taps(is.width, os.width);
  const float* src = in.f32();
  float* dst = out.f32();
#pragma omp parallel for
  for (int y = 0; y < os.height; ++y) {
    for (int x = 0; x < os.width; ++x) {
      float* target = dst + at(os, y, x);
      for (int c = 0; c < os.channels; ++c) {
        float sum = 0;
        for (int i = 0; i < 4; ++i) {
          float row = 0;
          for (int j = 0; j < 4; ++j)
            row += columns[x].weight[j] * src[at(is, rows[y].index[i], columns[x].index[j], c)];
          sum += rows[y].weight[i] * row;
        }
        // The negative outer weights can push a result beyond the range of its inputs near sharp
        // edges; it is stored unclamped.
        target[c] = sum;
      }
    }
  }
}

void combine_binary(const Tensor& a, const Tensor& b, Tensor& out, BinaryOperation operation) {
  const long count = static_cast<long>(out.element_count());
  const float* pa = a.f32();
  const float* pb = b.f32();
  float* po = out.f32();
  // Addition has its own loop without the per-value switch in apply, which lets it run as vector
  // code.
  if (operation == BinaryOperation::add) {
#pragma omp parallel for simd
    for (long i = 0; i < count; ++i) po[i] = pa[i] + pb[i];
    return;
  }
#pragma omp parallel for
  for (long i = 0; i < count; ++i) po[i] = apply(operation, pa[i], pb[i]);
}

void combine_eltwise(std::span<const Tensor* const> in, Tensor& out, const EltwiseLayer& layer) {
  const long count = static_cast<long>(out.element_count());
  float* po = out.f32();
  // An empty list means a weight of 1 for every input; otherwise there must be one coefficient per
  // input. Only the sum uses them.
  auto coefficient = [&](size_t i) { return layer.coefficients.empty() ? 1.0f : layer.coefficients[i]; };
  // The first input may be `out`: it is read at each index before that index is written.
  const float* first = in[0]->f32();
  const float c0 = coefficient(0);
  switch (layer.operation) {
    case EltwiseOperation::sum:
#pragma omp parallel for simd
      // This overwrites `out` before the later inputs are read, so none of those may share its
      // memory. `in` must hold at least one tensor.
      for (long i = 0; i < count; ++i) po[i] = c0 * first[i];
      for (size_t k = 1; k < in.size(); ++k) {
        const float* pk = in[k]->f32();
        const float ck = coefficient(k);
#pragma omp parallel for simd
        for (long i = 0; i < count; ++i) po[i] += ck * pk[i];
      }
      return;
    case EltwiseOperation::product:
    case EltwiseOperation::maximum:
      // When the output is the first input its values are already in place, and memcpy must not be
      // given overlapping ranges.
      if (po != first) std::memcpy(po, first, sizeof(float) * count);
      for (size_t k = 1; k < in.size(); ++k) {
        const float* pk = in[k]->f32();
        const bool product = layer.operation == EltwiseOperation::product;
#pragma omp parallel for
        for (long i = 0; i < count; ++i) po[i] = product ? po[i] * pk[i] : std::max(po[i], pk[i]);
      }
      return;
  }
}

void concat_channels(std::span<const Tensor* const> in, Tensor& out) {
  const Shape os = out.shape();
#pragma omp parallel for
  for (int y = 0; y < os.height; ++y) {
    for (int x = 0; x < os.width; ++x) {
      // Inputs are laid one after another within each pixel, in list order: after a 64-channel
      // input the next starts at channel 64. The channel counts must add up to the output's.
      int offset = 0;
      for (const Tensor* part : in) {
        const int channels = part->shape().channels;
        copy_converted(*part, at(part->shape(), y, x), out, at(os, y, x, offset), channels);
        offset += channels;
      }
    }
  }
}

}  // namespace kestrova::upscaler
