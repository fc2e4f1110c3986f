#include "layout_kernels.h"

#include <bit>
#include <cstdint>

#include "parallel_rows.h"

namespace kestrova::interpolator {
namespace {

// Rounds to the nearest bfloat16, ties to even; an undefined value stays undefined.
inline std::uint16_t to_bfloat16(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t rounded = (bits + 0x7fffu + ((bits >> 16) & 1u)) >> 16;
  const std::uint32_t quiet = (bits >> 16) | 0x40u;
  return static_cast<std::uint16_t>((bits & 0x7fffffffu) > 0x7f800000u ? quiet : rounded);
}

// One row of pixels: each pixel's channels written next to each other, so that the stores run
// through memory in order.
template <typename Out, typename Convert>
void interleave_row(const float* const* planes, size_t at, int channels, int width, Out* out, Convert convert) {
  for (int x = 0; x < width; ++x) {
    for (int c = 0; c < channels; ++c) out[static_cast<size_t>(x) * channels + c] = convert(planes[c][at + x]);
  }
}

KESTROVA_VECTOR_CLONES
void load_column_f32(const float* __restrict in, int stride, float* __restrict plane_row, int width) {
  for (int x = 0; x < width; ++x) plane_row[x] = in[static_cast<size_t>(x) * stride];
}

KESTROVA_VECTOR_CLONES
void load_column_bf16(const std::uint16_t* __restrict in, int stride, float* __restrict plane_row, int width) {
  for (int x = 0; x < width; ++x)
    plane_row[x] = std::bit_cast<float>(static_cast<std::uint32_t>(in[static_cast<size_t>(x) * stride]) << 16);
}

}  // namespace

void pack_channels_last(const Blob& source, const Blob& destination) {
  const Shape s = source.shape;
  for_each_band(1, s.height, band_rows_for(1, s.height), [&](int, int first, int end) {
    for (int y = first; y < end; ++y) {
      const size_t row = static_cast<size_t>(y) * s.width;
      if (destination.type == ElementType::f32)
        interleave_row(source.planes.data(), row, s.channels, s.width, destination.f32() + row * s.channels,
                       [](float v) { return v; });
      else
        interleave_row(source.planes.data(), row, s.channels, s.width, destination.bf16() + row * s.channels,
                       to_bfloat16);
    }
  });
}

void unpack_to_planes(const Blob& source, const Blob& destination) {
  const Shape s = source.shape;
  for_each_band(1, s.height, band_rows_for(1, s.height), [&](int, int first, int end) {
    for (int y = first; y < end; ++y) {
      const size_t row = static_cast<size_t>(y) * s.width;
      for (int c = 0; c < s.channels; ++c) {
        const size_t at = row * s.channels + c;
        if (source.type == ElementType::f32)
          load_column_f32(source.f32() + at, s.channels, destination.planes[c] + row, s.width);
        else
          load_column_bf16(source.bf16() + at, s.channels, destination.planes[c] + row, s.width);
      }
    }
  });
}

void pixel_shuffle(const PixelShuffleLayer& layer, const Blob& source, const Blob& destination) {
  const Shape in = source.shape;
  const int f = layer.factor;
  const int out_channels = destination.shape.channels;
  const int out_width = destination.shape.width;
  const auto shuffle = [&](const auto* values, auto to_float) {
    // One band of input rows per item; each input row fills f rows of every output plane, and each
    // input pixel f consecutive output pixels of each of them.
    for_each_band(1, in.height, band_rows_for(1, in.height), [&](int, int first, int end) {
      for (int y = first; y < end; ++y) {
        const auto* row = values + static_cast<size_t>(y) * in.width * in.channels;
        for (int c = 0; c < out_channels; ++c) {
          for (int dy = 0; dy < f; ++dy) {
            float* out = destination.planes[c] + static_cast<size_t>(y * f + dy) * out_width;
            const int base = layer.channel_major ? c * f * f + dy * f : dy * f * out_channels + c;
            const int step = layer.channel_major ? 1 : out_channels;
            for (int x = 0; x < in.width; ++x) {
              const auto* pixel = row + static_cast<size_t>(x) * in.channels + base;
              for (int dx = 0; dx < f; ++dx) out[x * f + dx] = to_float(pixel[dx * step]);
            }
          }
        }
      }
    });
  };
  if (source.type == ElementType::f32)
    shuffle(source.f32(), [](float v) { return v; });
  else
    shuffle(source.bf16(), [](std::uint16_t v) { return std::bit_cast<float>(static_cast<std::uint32_t>(v) << 16); });
}

}  // namespace kestrova::interpolator
