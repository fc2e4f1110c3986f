/*
 * Rearranges activations between separate planes and channels-last pixels, and between f32 and
 * bfloat16. Packing does as many pixels of a row as it can with vector code, which returns how far
 * it got, and interleave_row finishes the row from there. Unpacking walks one channel at a time
 * with a stride, and pixel_shuffle reads through a table of offsets that is the same for each row.
 * The rows are split into bands, and each band writes only its own output rows, so bands share
 * nothing they write. The instruction set is chosen at run time through vector_level().
 */
#include "layout_kernels.h"

#include <bit>
#include <cstdint>
#include <vector>

#include "parallel_rows.h"
#include "vector_level.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// GCC 12's AVX-512 intrinsics set up their undefined operands in a way its own -Wmaybe-uninitialized
// reports at every use (GCC bug 105593, fixed in GCC 13); drop this once the project builds with 13.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace kestrova::interpolator {
namespace {

// Rounds to the nearest bfloat16, ties to even; an undefined value stays undefined.
inline std::uint16_t to_bfloat16(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  // Adding 0x7fff plus the lowest kept bit carries upwards above the half, and at the exact half
  // only when the kept part is odd. 0x3f808000 becomes 0x3f80ffff and gives 0x3f80; 0x3f818000
  // becomes 0x3f820000 and gives 0x3f82.
  const std::uint32_t rounded = (bits + 0x7fffu + ((bits >> 16) & 1u)) >> 16;
  // A NaN must not go through the rounding: 0x7fffffff would carry over into 0x8000, which is
  // minus zero. Cutting alone is not enough either, since 0x7f800001 would become 0x7f80,
  // infinity; setting bit 0x40 keeps it a NaN.
  const std::uint32_t quiet = (bits >> 16) | 0x40u;
  return static_cast<std::uint16_t>((bits & 0x7fffffffu) > 0x7f800000u ? quiet : rounded);
}

// One row of pixels: each pixel's channels written next to each other, so that the stores run
// through memory in order.
template <typename Out, typename Convert>
void interleave_row(const float* const* planes, size_t at, int channels, int first, int width, Out* out,
                    Convert convert) {
  // Starts where the vector code stopped; with first 0 it does the whole row. The index at is that
  // of the row's first pixel within each plane.
  for (int x = first; x < width; ++x) {
    for (int c = 0; c < channels; ++c) out[static_cast<size_t>(x) * channels + c] = convert(planes[c][at + x]);
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

// Sixteen pixels at a time: each channel's values scattered to their places in the pixels.
__attribute__((target("avx512f"))) int interleave_f32_avx512(const float* const* planes, size_t at, int channels,
                                                             int width, float* out) {
  // Distance of each of the sixteen pixels from the first, in floats: with 8 channels 0, 8, 16 and
  // so on up to 120.
  const __m512i places = _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                            _mm512_set1_epi32(channels));
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    float* pixels = out + static_cast<size_t>(x) * channels;
    for (int c = 0; c < channels; ++c) _mm512_i32scatter_ps(pixels + c, places, _mm512_loadu_ps(planes[c] + at + x), 4);
  }
  // The count done is a multiple of 16, for example 32 of a width of 35; the caller must do the
  // rest.
  return x;
}

// Sixteen pixels at a time, two channels rounded to bfloat16 and paired into one 32-bit word.
__attribute__((target("avx512f"))) __m512i bfloat16_words(__m512 values) {
  // Has to give the same bits as to_bfloat16, because the two are used side by side in one row.
  // Each result sits in the low half of its 32-bit lane with zeros above, which the pairing of
  // channels relies on.
  const __m512i bits = _mm512_castps_si512(values);
  const __m512i rounded =
      _mm512_srli_epi32(_mm512_add_epi32(_mm512_add_epi32(bits, _mm512_set1_epi32(0x7fff)),
                                         _mm512_and_si512(_mm512_srli_epi32(bits, 16), _mm512_set1_epi32(1))),
                        16);
  const __m512i quiet = _mm512_or_si512(_mm512_srli_epi32(bits, 16), _mm512_set1_epi32(0x40));
  const __mmask16 undefined =
      _mm512_cmpgt_epu32_mask(_mm512_and_si512(bits, _mm512_set1_epi32(0x7fffffff)), _mm512_set1_epi32(0x7f800000));
  return _mm512_mask_blend_epi32(undefined, rounded, quiet);
}

__attribute__((target("avx512f"))) int interleave_bf16_avx512(const float* const* planes, size_t at, int channels,
                                                              int width, std::uint16_t* out) {
  // The stores below write two channels as one word, so an odd count leaves the whole row to
  // interleave_row.
  if (channels % 2 != 0) return 0;
  const int words = channels / 2;  // per pixel
  const __m512i places = _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                            _mm512_set1_epi32(words));
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    auto* pixels = reinterpret_cast<std::uint32_t*>(out + static_cast<size_t>(x) * channels);
    for (int k = 0; k < words; ++k) {
      const __m512i low = bfloat16_words(_mm512_loadu_ps(planes[2 * k] + at + x));
      const __m512i high = bfloat16_words(_mm512_loadu_ps(planes[2 * k + 1] + at + x));
      // The even channel takes the low half of the word, which x86 puts first in memory, so the
      // channels end up in ascending order.
      _mm512_i32scatter_epi32(pixels + k, places, _mm512_or_si512(low, _mm512_slli_epi32(high, 16)), 4);
    }
  }
  return x;
}

// out[x] = from[offsets[x]].
__attribute__((target("avx512f"))) void gather_row_avx512(const float* from, const int* offsets, float* out,
                                                          int width) {
  int x = 0;
  // Stops before a block would read offsets or write output past width; the loop after it does the
  // last few.
  for (; x + 16 <= width; x += 16)
    _mm512_storeu_ps(out + x, _mm512_i32gather_ps(_mm512_loadu_si512(offsets + x), from, 4));
  for (; x < width; ++x) out[x] = from[offsets[x]];
}

__attribute__((target("avx2"))) void gather_row_avx2(const float* from, const int* offsets, float* out, int width) {
  int x = 0;
  for (; x + 8 <= width; x += 8)
    _mm256_storeu_ps(out + x,
                     _mm256_i32gather_ps(from, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + x)), 4));
  for (; x < width; ++x) out[x] = from[offsets[x]];
}

#endif

// The vector versions are compiled for instructions the processor may lack, so they may only be
// called behind this switch. The plain level leaves it and uses the loop at the end, as do builds
// for other processors.
void gather_row(const float* from, const int* offsets, float* out, int width) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  switch (vector_level()) {
    case VectorLevel::avx512:
      return gather_row_avx512(from, offsets, out, width);
    case VectorLevel::avx2:
      return gather_row_avx2(from, offsets, out, width);
    case VectorLevel::plain:
      break;
  }
#endif
  for (int x = 0; x < width; ++x) out[x] = from[offsets[x]];
}

// Pixels [0, x) of the row done with vectors where the processor has them; returns x.
int interleave_f32_vectors(const float* const* planes, size_t at, int channels, int width, float* out) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // AVX2 has no scatter instruction, so at that level the answer is 0 and interleave_row does the
  // whole row.
  if (vector_level() == VectorLevel::avx512) return interleave_f32_avx512(planes, at, channels, width, out);
#endif
  (void)planes, (void)at, (void)channels, (void)width, (void)out;
  return 0;
}

int interleave_bf16_vectors(const float* const* planes, size_t at, int channels, int width, std::uint16_t* out) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (vector_level() == VectorLevel::avx512) return interleave_bf16_avx512(planes, at, channels, width, out);
#endif
  (void)planes, (void)at, (void)channels, (void)width, (void)out;
  return 0;
}

// The pointer in already stands on the wanted channel of the row's first pixel; a step of stride
// reaches the same channel of the next one.
KESTROVA_VECTOR_CLONES
void load_column_f32(const float* __restrict in, int stride, float* __restrict plane_row, int width) {
  for (int x = 0; x < width; ++x) plane_row[x] = in[static_cast<size_t>(x) * stride];
}

// Widening is exact: the 16 bits become the upper half of the float, so 0x3f80 turns into
// 0x3f800000, which is 1.0.
KESTROVA_VECTOR_CLONES
void load_column_bf16(const std::uint16_t* __restrict in, int stride, float* __restrict plane_row, int width) {
  for (int x = 0; x < width; ++x)
    plane_row[x] = std::bit_cast<float>(static_cast<std::uint32_t>(in[static_cast<size_t>(x) * stride]) << 16);
}

}  // namespace

void pack_channels_last(const Blob& source, const Blob& destination) {
  const Shape s = source.shape;
  const float* const* planes = source.planes.data();
  for_each_band(1, s.height, s.element_count(), [&](int, int first, int end) {
    for (int y = first; y < end; ++y) {
      // Counted in pixels, which is the index into a plane; the channels-last side multiplies it
      // by the channel count.
      const size_t row = static_cast<size_t>(y) * s.width;
      if (destination.type == ElementType::f32) {
        float* out = destination.f32() + row * s.channels;
        const int done = interleave_f32_vectors(planes, row, s.channels, s.width, out);
        interleave_row(planes, row, s.channels, done, s.width, out, [](float v) { return v; });
      } else {
        std::uint16_t* out = destination.bf16() + row * s.channels;
        const int done = interleave_bf16_vectors(planes, row, s.channels, s.width, out);
        interleave_row(planes, row, s.channels, done, s.width, out, to_bfloat16);
      }
    }
  });
}

void unpack_to_planes(const Blob& source, const Blob& destination) {
  const Shape s = source.shape;
  for_each_band(1, s.height, s.element_count(), [&](int, int first, int end) {
    for (int y = first; y < end; ++y) {
      const size_t row = static_cast<size_t>(y) * s.width;
      for (int c = 0; c < s.channels; ++c) {
        // Going channel by channel fills each plane row in memory order, at the price of reading
        // the source with a stride.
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
  // Output pixel ox of a row reads input pixel ox / f, channel offset (ox % f) * step from the row's
  // first channel.
  const int step = layer.channel_major ? 1 : out_channels;
  std::vector<int> offsets(static_cast<size_t>(out_width));
  // With factor 2 and 12 input channels, and so 3 output channels, the table starts 0, 1, 12, 13
  // in channel-major order and 0, 3, 12, 15 otherwise. It does not depend on the row, so all bands
  // read this one copy.
  for (int ox = 0; ox < out_width; ++ox) offsets[ox] = (ox / f) * in.channels + (ox % f) * step;
  // One band of input rows per item; each input row fills f rows of every output plane.
  for_each_band(1, in.height, in.element_count(), [&](int, int first, int end) {
    for (int y = first; y < end; ++y) {
      const size_t row = static_cast<size_t>(y) * in.width * in.channels;
      for (int c = 0; c < out_channels; ++c) {
        for (int dy = 0; dy < f; ++dy) {
          // Input row y fills output rows y * f to y * f + f - 1, so different input rows never
          // write the same place.
          float* out = destination.planes[c] + static_cast<size_t>(y * f + dy) * out_width;
          // For factor 2, 3 output channels, c = 1 and dy = 1 this is 1 * 4 + 2 = 6 in
          // channel-major order and 2 * 3 + 1 = 7 otherwise. The offsets then add the part that
          // depends on the column.
          const int first_channel = layer.channel_major ? c * f * f + dy * f : dy * f * out_channels + c;
          if (source.type == ElementType::f32) {
            gather_row(source.f32() + row + first_channel, offsets.data(), out, out_width);
          } else {
            const std::uint16_t* from = source.bf16() + row + first_channel;
            for (int ox = 0; ox < out_width; ++ox)
              out[ox] = std::bit_cast<float>(static_cast<std::uint32_t>(from[offsets[ox]]) << 16);
          }
        }
      }
    }
  });
}

}  // namespace kestrova::interpolator
