#include "int8/amx_convolution.h"

#include <asm/prctl.h>
#include <immintrin.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <oneapi/dnnl/dnnl.hpp>

#include "int8/subtractive_dither.h"

namespace kestrova::upscaler {
namespace {

constexpr int kXfeatureTileData = 18;  // the tile registers' state, in Linux's XSAVE feature numbers
constexpr int kBlockPixels = 32;       // two A tiles of 16 pixels
constexpr int kTileColumns = 16;       // outputs per C tile
constexpr int kGatheredDepth = 32;     // bytes per pixel when a first layer's taps are gathered

// The layout LDTILECFG reads.
struct alignas(64) TileConfig {
  std::uint8_t palette = 1;
  std::uint8_t start_row = 0;
  std::uint8_t reserved[14] = {};
  std::uint16_t bytes_per_row[16] = {};
  std::uint8_t rows[16] = {};
};

// Tiles 0-3: sums (C), 16 pixels x 16 outputs each; 4-5: pixels (A), 16 pixels x depth bytes;
// 6-7: weights (B), depth / 4 rows of 16 outputs x 4 bytes.
TileConfig tile_config(int depth) {
  TileConfig config;
  for (int t = 0; t < 4; ++t) {
    config.rows[t] = 16;
    config.bytes_per_row[t] = 64;
  }
  for (int t = 4; t < 6; ++t) {
    config.rows[t] = 16;
    config.bytes_per_row[t] = static_cast<std::uint16_t>(depth);
  }
  for (int t = 6; t < 8; ++t) {
    config.rows[t] = static_cast<std::uint8_t>(depth / 4);
    config.bytes_per_row[t] = 64;
  }
  return config;
}

// Configures this thread's tile registers for a run and releases them after it.
class TileRegisters {
 public:
  __attribute__((target("amx-tile"))) explicit TileRegisters(const TileConfig& config) { _tile_loadconfig(&config); }
  __attribute__((target("amx-tile"))) ~TileRegisters() { _tile_release(); }
  TileRegisters(const TileRegisters&) = delete;
  TileRegisters& operator=(const TileRegisters&) = delete;
};

// GCC 12's AVX-512 headers make -Wuninitialized warn inside their own conversion intrinsics (GCC
// bug 105593, fixed in later releases); silenced for this one function until the compiler moves on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
// `count` pixels x 64 outputs of sums into u8, the arithmetic of ConvolutionEpilogue::finish_row
// (fused multiply-add, PReLU, the offsets, rounding to nearest even, saturation to 0..255), four
// vectors of 16 outputs per pixel packed into one 64-byte store. Every pixel is away from the
// edges: pixel m's bias and offsets are cell (first_cell + m) % 4 of the row's tables.
__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))) void requantize_pixels(
    const std::int32_t* sums, const float* scales, const float* slopes, const float* bias, const float* offsets,
    int first_cell, int count, std::uint8_t* out) {
  __m512 scale[4], slope[4];
  for (int b = 0; b < 4; ++b) {
    scale[b] = _mm512_loadu_ps(scales + 16 * b);
    slope[b] = _mm512_loadu_ps(slopes + 16 * b);
  }
  // The byte packs interleave 128-bit lanes; this puts the 64 outputs back in order.
  const __m512i order = _mm512_set_epi32(15, 11, 7, 3, 14, 10, 6, 2, 13, 9, 5, 1, 12, 8, 4, 0);
  for (int m = 0; m < count; ++m) {
    const int cell = (first_cell + m) % kDitherPeriod;
    const float* pixel_bias = bias + cell * 64;
    const float* pixel_offsets = offsets + cell * 64;
    __m512i levels[4];
    for (int b = 0; b < 4; ++b) {
      __m512 v = _mm512_cvtepi32_ps(_mm512_loadu_si512(sums + m * 64 + 16 * b));
      v = _mm512_fmadd_ps(v, scale[b], _mm512_loadu_ps(pixel_bias + 16 * b));
      const __mmask16 negative = _mm512_cmp_ps_mask(v, _mm512_setzero_ps(), _CMP_LT_OQ);
      v = _mm512_mask_mul_ps(v, negative, v, slope[b]);
      v = _mm512_add_ps(v, _mm512_loadu_ps(pixel_offsets + 16 * b));
      levels[b] = _mm512_cvtps_epi32(v);
    }
    const __m512i words = _mm512_packus_epi32(levels[0], levels[1]);
    const __m512i more_words = _mm512_packus_epi32(levels[2], levels[3]);
    const __m512i bytes = _mm512_permutexvar_epi32(order, _mm512_packus_epi16(words, more_words));
    _mm512_storeu_si512(out + m * 64, bytes);
  }
}
#pragma GCC diagnostic pop

// Where each block's sums go: the next padded activation, the pixels between the edges through the
// fast loop (64 outputs), the others through the epilogue's own.
struct RequantizingStore {
  const ConvolutionEpilogue& epilogue;
  const PaddedActivation& output;

  void operator()(const std::int32_t* sums, int y, int x, int count) const {
    std::uint8_t* out = output.row(y) + static_cast<size_t>(x) * output.channels;
    if (epilogue.outputs() != 64) {
      epilogue.finish_row(sums, y, x, count, out);
      return;
    }
    const int end = x + count;
    const int inner_first = std::clamp(x, epilogue.first_interior(), epilogue.end_interior());
    const int inner_end = std::clamp(end, inner_first, epilogue.end_interior());
    if (x < inner_first) epilogue.finish_row(sums, y, x, inner_first - x, out);
    if (inner_first < inner_end) {
      const size_t at = static_cast<size_t>(inner_first - x) * 64;
      requantize_pixels(sums + at, epilogue.scales(), epilogue.slopes(), epilogue.interior_bias(y), epilogue.offsets(y),
                        dither_cell(inner_first), inner_end - inner_first, out + at);
    }
    if (inner_end < end) {
      const size_t at = static_cast<size_t>(inner_end - x) * 64;
      epilogue.finish_row(sums + at, y, inner_end, end - inner_end, out + at);
    }
  }
};

struct RealStore {
  const ConvolutionEpilogue& epilogue;
  float* output;
  int first_row;

  void operator()(const std::int32_t* sums, int y, int x, int count) const {
    const size_t at = (static_cast<size_t>(y - first_row) * epilogue.width() + x) * epilogue.outputs();
    epilogue.finish_row(sums, y, x, count, output + at);
  }
};

// A first layer's taps of row y, gathered per pixel: byte (ky * size + kx) * channels + c of
// pixel x is channel c at (y + ky - pad, x + kx - pad); the rest of the 32 bytes stay zero.
void gather_taps(const PaddedActivation& input, int y, int size, std::uint8_t* gathered, int pixels) {
  const int pad = size / 2;
  const int channels = input.channels;
  std::fill_n(gathered, static_cast<size_t>(pixels) * kGatheredDepth, std::uint8_t{0});
  for (int ky = 0; ky < size; ++ky) {
    const std::uint8_t* row = input.row(y + ky - pad);
    for (int x = 0; x < input.width; ++x) {
      std::uint8_t* target = gathered + static_cast<size_t>(x) * kGatheredDepth + ky * size * channels;
      const std::uint8_t* source = row + static_cast<ptrdiff_t>(x - pad) * channels;
      std::copy_n(source, static_cast<size_t>(size) * channels, target);
    }
  }
}

}  // namespace

bool amx_available() {
  static const bool available = [] {
    if (dnnl::get_effective_cpu_isa() != dnnl::cpu_isa::avx512_core_amx) return false;
    // Linux hands out the tile registers' state only to a process that asks for it.
    return syscall(SYS_arch_prctl, ARCH_REQ_XCOMP_PERM, kXfeatureTileData) == 0;
  }();
  return available;
}

bool AmxConvolution::supports(const QuantizedConvolution& layer) {
  const int taps = layer.kernel_size * layer.kernel_size;
  return layer.output_channels % kTileColumns == 0 && layer.output_channels <= 256 &&
         (layer.input_channels == 64 || layer.input_channels * taps <= kGatheredDepth);
}

AmxConvolution::AmxConvolution(const QuantizedConvolution& layer)
    : inputs_(layer.input_channels),
      outputs_(layer.output_channels),
      kernel_size_(layer.kernel_size),
      gathered_(layer.input_channels != 64),
      depth_(gathered_ ? kGatheredDepth : 64),
      steps_(gathered_ ? 1 : kernel_size_ * kernel_size_) {
  const int taps = kernel_size_ * kernel_size_;
  const int blocks = outputs_ / kTileColumns;
  const size_t bytes = static_cast<size_t>(steps_) * blocks * depth_ * kTileColumns;
  packed_ = AlignedBuffer(bytes);
  auto* packed = reinterpret_cast<std::int8_t*>(packed_.data());
  std::fill_n(packed, bytes, std::int8_t{0});
  // B[k / 4][n][k % 4] = weight of output block * 16 + n for depth position k of the step.
  for (int step = 0; step < steps_; ++step) {
    for (int block = 0; block < blocks; ++block) {
      std::int8_t* tile = packed + (static_cast<size_t>(step) * blocks + block) * depth_ * kTileColumns;
      for (int k = 0; k < depth_; ++k) {
        const int tap = gathered_ ? k / inputs_ : step;
        const int input = gathered_ ? k % inputs_ : k;
        if (tap >= taps) continue;  // the gathered bytes past the last tap
        for (int n = 0; n < kTileColumns; ++n) {
          const int output = block * kTileColumns + n;
          tile[(k / 4) * 64 + n * 4 + k % 4] =
              layer.weights[(static_cast<size_t>(output) * inputs_ + input) * taps + tap];
        }
      }
    }
  }
}

template <typename Store>
__attribute__((target("amx-tile,amx-int8"))) void AmxConvolution::run_rows(const PaddedActivation& input, RowRange rows,
                                                                           const Store& store) const {
  const TileRegisters registers(tile_config(depth_));
  const int pad = kernel_size_ / 2;
  const int blocks = outputs_ / kTileColumns;
  const size_t tile_bytes = static_cast<size_t>(depth_) * kTileColumns;
  const long out_stride = static_cast<long>(outputs_) * 4;
  alignas(64) std::int32_t sums[kBlockPixels * 256];  // up to 256 outputs
  AlignedBuffer gathered_taps(gathered_ ? static_cast<size_t>(input.width + kBlockPixels) * kGatheredDepth : 0);
  auto* gathered = reinterpret_cast<std::uint8_t*>(gathered_taps.data());
  for (int y = rows.first; y < rows.first + rows.count; ++y) {
    if (gathered_) gather_taps(input, y, kernel_size_, gathered, input.width + kBlockPixels);
    for (int x = 0; x < input.width; x += kBlockPixels) {
      // The A tiles' pixels of step s: rows of `depth_` bytes, `pixel_stride` apart.
      const auto pixels = [&](int step, int first) -> const std::uint8_t* {
        if (gathered_) return gathered + static_cast<size_t>(x + first) * kGatheredDepth;
        const int ky = step / kernel_size_, kx = step % kernel_size_;
        return input.row(y + ky - pad) + static_cast<ptrdiff_t>(x + first + kx - pad) * inputs_;
      };
      const long pixel_stride = gathered_ ? kGatheredDepth : inputs_;
      for (int block = 0; block < blocks; block += 2) {
        const bool pair = block + 1 < blocks;
        _tile_zero(0);
        _tile_zero(1);
        _tile_zero(2);
        _tile_zero(3);
        for (int step = 0; step < steps_; ++step) {
          const std::int8_t* weights = reinterpret_cast<const std::int8_t*>(packed_.data()) +
                                       (static_cast<size_t>(step) * blocks + block) * tile_bytes;
          _tile_loadd(4, pixels(step, 0), pixel_stride);
          _tile_loadd(6, weights, 64);
          _tile_dpbusd(0, 4, 6);
          _tile_loadd(5, pixels(step, 16), pixel_stride);
          _tile_dpbusd(2, 5, 6);
          if (pair) {
            _tile_loadd(7, weights + tile_bytes, 64);
            _tile_dpbusd(1, 4, 7);
            _tile_dpbusd(3, 5, 7);
          }
        }
        std::int32_t* at = sums + block * kTileColumns;
        _tile_stored(0, at, out_stride);
        _tile_stored(2, at + 16 * outputs_, out_stride);
        if (pair) {
          _tile_stored(1, at + kTileColumns, out_stride);
          _tile_stored(3, at + 16 * outputs_ + kTileColumns, out_stride);
        }
      }
      store(sums, y, x, std::min(kBlockPixels, input.width - x));
    }
  }
}

void AmxConvolution::run(const PaddedActivation& input, RowRange rows, const ConvolutionEpilogue& epilogue,
                         const PaddedActivation& output) const {
  run_rows(input, rows, RequantizingStore{epilogue, output});
}

void AmxConvolution::run(const PaddedActivation& input, RowRange rows, const ConvolutionEpilogue& epilogue,
                         float* output) const {
  run_rows(input, rows, RealStore{epilogue, output, rows.first});
}

}  // namespace kestrova::upscaler
