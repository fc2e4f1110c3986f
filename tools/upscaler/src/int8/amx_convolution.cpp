/*
 * Multiplies u8 pixels by s8 weights in tile registers to produce a range of output rows. Both run
 * overloads go through run_rows and differ only in the store object, which receives the finished
 * sums of up to 32 pixels at a time. Within a row, the sums of all output blocks for those pixels
 * are completed before the store is called. The tile instructions need the permission that
 * amx_available requests, so it has to succeed before a run.
 */
#include "int8/amx_convolution.h"

#include <asm/prctl.h>
#include <immintrin.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <oneapi/dnnl/dnnl.hpp>

#include "int8/block_store.h"

namespace kestrova::upscaler {
namespace {

constexpr int kXfeatureTileData = 18;  // the tile registers' state, in Linux's XSAVE feature numbers
constexpr int kBlockPixels = 32;       // two A tiles of 16 pixels

// The layout LDTILECFG reads.
struct alignas(64) TileConfig {
  // The fields add up to the 64 bytes the instruction loads; the reserved bytes and the entries of
  // unused tiles must stay zero or the load faults.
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
    // A dot product takes four input bytes at once, so depth must be a multiple of 4 and at most
    // 64: depth 64 gives 16 rows, depth 32 gives 8.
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
  // A copy would release the tiles a second time, while the original still needs them.
  TileRegisters(const TileRegisters&) = delete;
  TileRegisters& operator=(const TileRegisters&) = delete;
};

}  // namespace

bool amx_available() {
  // Asked once per process; later calls reuse the answer.
  static const bool available = [] {
    if (dnnl::get_effective_cpu_isa() != dnnl::cpu_isa::avx512_core_amx) return false;
    // Linux hands out the tile registers' state only to a process that asks for it.
    return syscall(SYS_arch_prctl, ARCH_REQ_XCOMP_PERM, kXfeatureTileData) == 0;
  }();
  return available;
}

bool AmxConvolution::supports(const QuantizedConvolution& layer) { return PackedWeights::packs(layer); }

AmxConvolution::AmxConvolution(const QuantizedConvolution& layer) : kernel_size_(layer.kernel_size), weights_(layer) {}

template <typename Store>
__attribute__((target("amx-tile,amx-int8"))) void AmxConvolution::run_rows(const PaddedActivation& input, RowRange rows,
                                                                           const Store& store) const {
  const int depth = weights_.depth();
  const TileRegisters registers(tile_config(depth));
  const int pad = kernel_size_ / 2;
  const int blocks = weights_.blocks();
  const int outputs = blocks * kOutputBlock;
  const size_t tile_bytes = weights_.block_bytes();
  const long out_stride = static_cast<long>(outputs) * 4;
  // One row of sums per pixel, so blocks() may be at most 16.
  alignas(64) std::int32_t sums[kBlockPixels * 256];  // up to 256 outputs
  const bool gathered = weights_.gathered();
  AlignedBuffer gathered_taps(gathered ? static_cast<size_t>(input.width + kBlockPixels) * kGatheredDepth : 0);
  auto* taps = reinterpret_cast<std::uint8_t*>(gathered_taps.data());
  for (int y = rows.first; y < rows.first + rows.count; ++y) {
    if (gathered) gather_taps(input, y, kernel_size_, taps, input.width + kBlockPixels);
    // The last step may load pixels beyond the width, so the input must be readable there; at
    // width 70 the step at x = 64 computes 32 pixels but stores 6.
    for (int x = 0; x < input.width; x += kBlockPixels) {
      // The A tiles' pixels of step s: rows of `depth` bytes, as far apart.
      const auto pixels = [&](int step, int first) -> const std::uint8_t* {
        if (gathered) return taps + static_cast<size_t>(x + first) * kGatheredDepth;
        // For a 3 x 3 kernel, step 5 is ky 1, kx 2: the same row, one pixel to the right.
        const int ky = step / kernel_size_, kx = step % kernel_size_;
        return input.row(y + ky - pad) + static_cast<ptrdiff_t>(x + first + kx - pad) * depth;
      };
      for (int block = 0; block < blocks; block += 2) {
        // With an odd number of blocks the last has no partner; storing tiles 1 and 3 then would
        // overwrite the next pixel's sums.
        const bool pair = block + 1 < blocks;
        _tile_zero(0);
        _tile_zero(1);
        _tile_zero(2);
        _tile_zero(3);
        for (int step = 0; step < weights_.steps(); ++step) {
          const std::int8_t* weights = weights_.at(step, block);
          _tile_loadd(4, pixels(step, 0), depth);
          _tile_loadd(6, weights, 64);
          // The unsigned pixels must be the first factor and the signed weights the second; sums
          // accumulate over the steps.
          _tile_dpbusd(0, 4, 6);
          _tile_loadd(5, pixels(step, 16), depth);
          _tile_dpbusd(2, 5, 6);
          if (pair) {
            _tile_loadd(7, weights + tile_bytes, 64);
            _tile_dpbusd(1, 4, 7);
            _tile_dpbusd(3, 5, 7);
          }
        }
        std::int32_t* at = sums + block * kOutputBlock;
        _tile_stored(0, at, out_stride);
        // Tile 2 holds pixels 16 to 31; with 64 outputs, block 2 starts at sums + 32 and this tile
        // at sums + 1056.
        _tile_stored(2, at + 16 * outputs, out_stride);
        if (pair) {
          _tile_stored(1, at + kOutputBlock, out_stride);
          _tile_stored(3, at + 16 * outputs + kOutputBlock, out_stride);
        }
      }
      store(sums, y, x, std::min(kBlockPixels, input.width - x));
    }
  }
}

void AmxConvolution::run(const PaddedActivation& input, RowRange rows, const ConvolutionEpilogue& epilogue,
                         const PaddedActivation& output) const {
  run_rows(input, rows, RequantizingStore{epilogue, input, output});
}

void AmxConvolution::run(const PaddedActivation& input, RowRange rows, const ConvolutionEpilogue& epilogue,
                         float* output) const {
  run_rows(input, rows, RealStore{epilogue, input, output, rows.first});
}

}  // namespace kestrova::upscaler
