#include "layout_kernels.h"

#include <bit>
#include <cstdint>

#include "parallel_rows.h"

namespace kestrova::interpolator {
namespace {

KESTROVA_VECTOR_CLONES
void store_column_f32(const float* __restrict plane_row, float* __restrict out, int stride, int width) {
  for (int x = 0; x < width; ++x) out[static_cast<size_t>(x) * stride] = plane_row[x];
}

// Rounds to the nearest bfloat16, ties to even; an undefined value stays undefined.
KESTROVA_VECTOR_CLONES
void store_column_bf16(const float* __restrict plane_row, std::uint16_t* __restrict out, int stride, int width) {
  for (int x = 0; x < width; ++x) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(plane_row[x]);
    const std::uint32_t rounded = (bits + 0x7fffu + ((bits >> 16) & 1u)) >> 16;
    const std::uint32_t quiet = (bits >> 16) | 0x40u;
    out[static_cast<size_t>(x) * stride] =
        static_cast<std::uint16_t>((bits & 0x7fffffffu) > 0x7f800000u ? quiet : rounded);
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
      for (int c = 0; c < s.channels; ++c) {
        const size_t at = row * s.channels + c;
        if (destination.type == ElementType::f32)
          store_column_f32(source.planes[c] + row, destination.f32() + at, s.channels, s.width);
        else
          store_column_bf16(source.planes[c] + row, destination.bf16() + at, s.channels, s.width);
      }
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
  // One band of input rows per item; each input row fills f rows of every output plane.
  for_each_band(1, in.height, band_rows_for(1, in.height), [&](int, int first, int end) {
    for (int y = first; y < end; ++y) {
      const size_t in_row = static_cast<size_t>(y) * in.width * in.channels;
      for (int c = 0; c < out_channels; ++c) {
        for (int dy = 0; dy < f; ++dy) {
          float* out = destination.planes[c] + static_cast<size_t>(y * f + dy) * out_width;
          for (int dx = 0; dx < f; ++dx) {
            const int channel = layer.channel_major ? c * f * f + dy * f + dx : (dy * f + dx) * out_channels + c;
            // Output pixels dx, dx + f, dx + 2f, ... of this row.
            for (int x = 0; x < in.width; ++x) {
              const size_t at = in_row + static_cast<size_t>(x) * in.channels + channel;
              out[x * f + dx] = source.type == ElementType::f32
                                    ? source.f32()[at]
                                    : std::bit_cast<float>(static_cast<std::uint32_t>(source.bf16()[at]) << 16);
            }
          }
        }
      }
    }
  });
}

}  // namespace kestrova::interpolator
