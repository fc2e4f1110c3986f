/*
 * Computes rows of an int8 convolution with AVX512-VNNI and hands the integer sums to an epilogue
 * in short runs of pixels. run_rows() works out where each kernel tap lies, cuts a row into chunks
 * and each chunk into small blocks, and picks the sum_block() instance from kSumBlocks that fits
 * the block's pixels and outputs. When a chunk's sums are complete, the store object passed by
 * run() turns them into u8 or real values. Scratch memory is local to the call, and
 * vnni_kernel_available() has to be true before any of this may execute.
 */
#include "int8/vnni_convolution.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <oneapi/dnnl/dnnl.hpp>
#include <vector>

#include "int8/block_store.h"

namespace kestrova::upscaler {
namespace {

// 6 x 4 sums, 4 weight vectors and 1 input vector take 29 of the 32 AVX-512 registers.
constexpr int kRegisterPixels = 6;  // pixels whose sums stay in registers, 4 vectors each
constexpr int kRegisterBlocks = 4;  // output blocks of 16 per pass: 64 outputs
// A multiple of kRegisterPixels, so only the last chunk of a row can end in a block of fewer than
// 6 pixels.
constexpr int kChunkPixels = 48;    // pixels whose sums are stored together before the epilogue
constexpr int kMostOutputs = 256;   // PackedWeights::packs

// What one block of pixels sums over: every step's pixels (step s's first pixel at pixels +
// step_offsets[s], the others `depth` bytes apart) and weights (`first_block` of `weights`).
struct BlockSums {
  const std::uint8_t* pixels;
  const std::ptrdiff_t* step_offsets;
  const PackedWeights* weights;
  int first_block;
  std::int32_t* sums;  // pixel p's outputs of the first block at sums + p * outputs
  // The distance between two pixels' sums, in 32-bit values: it spans all of the layer's blocks,
  // not just those of one pass.
  int outputs;
};

// The sums of `Pixels` pixels x `Blocks` blocks of 16 outputs, in registers over every step.
template <int Pixels, int Blocks>
__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vnni"))) void sum_block(const BlockSums& block) {
  const PackedWeights& packed = *block.weights;
  const int depth = packed.depth();
  const size_t block_bytes = packed.block_bytes();
  __m512i sums[Pixels][Blocks];
#pragma GCC unroll 8
  for (int p = 0; p < Pixels; ++p) {
#pragma GCC unroll 4
    for (int b = 0; b < Blocks; ++b) sums[p][b] = _mm512_setzero_si512();
  }
  for (int step = 0; step < packed.steps(); ++step) {
    const std::uint8_t* pixels = block.pixels + block.step_offsets[step];
    const std::int8_t* weights = packed.at(step, block.first_block);
    // Only whole groups of four channels are read, so the depth has to be a multiple of 4.
    for (int group = 0; group < depth / 4; ++group) {
      __m512i w[Blocks];
#pragma GCC unroll 4
      // An aligned load: each group's 64 weight bytes must start on a 64-byte boundary, or the
      // instruction faults.
      for (int b = 0; b < Blocks; ++b) w[b] = _mm512_load_si512(weights + b * block_bytes + group * 64);
#pragma GCC unroll 8
      for (int p = 0; p < Pixels; ++p) {
        std::int32_t four;
        std::memcpy(&four, pixels + p * depth + group * 4, sizeof four);
        const __m512i inputs = _mm512_set1_epi32(four);
#pragma GCC unroll 4
        // Each 32-bit lane belongs to one output and adds four u8 x s8 products: inputs 1, 2, 0, 3
        // with weights 5, -1, 7, 2 add 5 - 2 + 0 + 6 = 9.
        for (int b = 0; b < Blocks; ++b) sums[p][b] = _mm512_dpbusd_epi32(sums[p][b], inputs, w[b]);
      }
    }
  }
#pragma GCC unroll 8
  for (int p = 0; p < Pixels; ++p) {
#pragma GCC unroll 4
    for (int b = 0; b < Blocks; ++b) _mm512_storeu_si512(block.sums + p * block.outputs + b * kOutputBlock, sums[p][b]);
  }
}

using SumBlock = void (*)(const BlockSums&);

template <int Pixels>
constexpr std::array<SumBlock, kRegisterBlocks> sum_blocks_of() {
  return {sum_block<Pixels, 1>, sum_block<Pixels, 2>, sum_block<Pixels, 3>, sum_block<Pixels, 4>};
}

// [pixels - 1][blocks - 1]
constexpr std::array<std::array<SumBlock, kRegisterBlocks>, kRegisterPixels> kSumBlocks = {
    sum_blocks_of<1>(), sum_blocks_of<2>(), sum_blocks_of<3>(),
    sum_blocks_of<4>(), sum_blocks_of<5>(), sum_blocks_of<6>()};

}  // namespace

bool vnni_kernel_available() {
  // Evaluated once, on the first call; later calls return the same answer.
  static const bool available = [] {
    using dnnl::cpu_isa;
    const cpu_isa isa = dnnl::get_effective_cpu_isa();
    const bool allowed =
        isa == cpu_isa::avx512_core_vnni || isa == cpu_isa::avx512_core_bf16 || isa == cpu_isa::avx512_core_amx;
    // oneDNN's answer covers what it may use; the processor is asked as well because sum_block()
    // is compiled for these extensions and would stop on an illegal instruction without them.
    return allowed && __builtin_cpu_supports("avx512vnni") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
  }();
  return available;
}

VnniConvolution::VnniConvolution(const QuantizedConvolution& layer)
    : kernel_size_(layer.kernel_size), weights_(layer) {}

template <typename Store>
void VnniConvolution::run_rows(const PaddedActivation& input, RowRange rows, const Store& store) const {
  const int depth = weights_.depth();
  const int pad = kernel_size_ / 2;
  const int blocks = weights_.blocks();
  const int outputs = blocks * kOutputBlock;
  // At most 48 x 256 sums, 48 KB of stack. More than kMostOutputs outputs would overrun it, so the
  // layer must satisfy supports().
  alignas(64) std::int32_t sums[kChunkPixels * kMostOutputs];
  const bool gathered = weights_.gathered();
  AlignedBuffer gathered_taps(gathered ? static_cast<size_t>(input.width) * kGatheredDepth : 0);
  auto* taps = reinterpret_cast<std::uint8_t*>(gathered_taps.data());
  // Where each step's taps are, from the pixel being computed: the gathered taps, or the row and
  // column of the padded input.
  std::vector<std::ptrdiff_t> step_offsets(static_cast<size_t>(weights_.steps()), 0);
  if (!gathered) {
    // Signed, because taps above or to the left of the pixel have negative offsets.
    const auto row_bytes = static_cast<std::ptrdiff_t>(input.row_bytes());
    for (int step = 0; step < weights_.steps(); ++step) {
      const int ky = step / kernel_size_, kx = step % kernel_size_;
      // For a 3 x 3 kernel, step 0 gives -row_bytes - depth (one row up, one pixel left) and step
      // 4 gives 0, the pixel itself. Nothing checks bounds here: the input must hold pad rows and
      // columns around the rows computed.
      step_offsets[static_cast<size_t>(step)] = (ky - pad) * row_bytes + (kx - pad) * depth;
    }
  }
  for (int y = rows.first; y < rows.first + rows.count; ++y) {
    if (gathered) gather_taps(input, y, kernel_size_, taps, input.width);
    const std::uint8_t* row = gathered ? taps : input.row(y);
    for (int chunk = 0; chunk < input.width; chunk += kChunkPixels) {
      const int end = std::min(chunk + kChunkPixels, input.width);
      for (int x = chunk; x < end; x += kRegisterPixels) {
        const int pixels = std::min(kRegisterPixels, end - x);
        for (int block = 0; block < blocks; block += kRegisterBlocks) {
          const int count = std::min(kRegisterBlocks, blocks - block);
          const BlockSums sum{row + static_cast<size_t>(x) * depth,
                              step_offsets.data(),
                              &weights_,
                              block,
                              sums + static_cast<size_t>(x - chunk) * outputs + block * kOutputBlock,
                              outputs};
          // A row of 100 pixels makes chunks of 48, 48 and 4: the full ones take eight blocks of 6
          // pixels, the last one a single block of 4. With 128 outputs each block needs two passes
          // of 4 output blocks.
          kSumBlocks[static_cast<size_t>(pixels - 1)][static_cast<size_t>(count - 1)](sum);
        }
      }
      // The next chunk overwrites the sums, so the store has to finish with them before it
      // returns.
      store(sums, y, chunk, end - chunk);
    }
  }
}

void VnniConvolution::run(const PaddedActivation& input, RowRange rows, const ConvolutionEpilogue& epilogue,
                          const PaddedActivation& output) const {
  run_rows(input, rows, RequantizingStore{epilogue, input, output});
}

void VnniConvolution::run(const PaddedActivation& input, RowRange rows, const ConvolutionEpilogue& epilogue,
                          float* output) const {
  // The real values start at the band's first row rather than the picture's, so the store also
  // needs rows.first.
  run_rows(input, rows, RealStore{epilogue, input, output, rows.first});
}

}  // namespace kestrova::upscaler
