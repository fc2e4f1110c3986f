#pragma once
// What turns one int8 convolution's integer sums into its output, for pictures of one size:
//
//   v = sums * scale[o] + bias(y, x)[o]
//
// scale: the weights' step times the input's step; bias: the layer's bias less the input offsets'
// share of the sums at that place (subtractive_dither.h). When the output is the next
// convolution's input, both are divided by the next quantizer's step (PReLU commutes with that
// positive factor), and
//
//   q = clamp(round(prelu(v) + next zero point + dither offset(y, x)[o]), 0, 255)
//
// rounding to the nearest step (ties to even) with the next input's dither offsets; for the last
// convolution v itself, in real units, is the output. Away from the edges the bias repeats every
// 4 rows and columns; the rows and columns near the edges, where some taps fall into the padding,
// have their own. The tables are made once per layer and picture size.
//
// Every path that computes int8 convolutions ends here (the matrix-unit kernel with its own copy
// of the inner loop, held to the same arithmetic by the tests), so all give the same bytes.

#include <cstdint>
#include <vector>

#include "int8/clipped_values.h"
#include "int8/padded_activation.h"
#include "int8/quantized_network.h"

namespace kestrova::upscaler {

class ConvolutionEpilogue {
 public:
  // `requantization`: the pass to the next convolution's input, or null for the last convolution.
  ConvolutionEpilogue(const QuantizedConvolution& layer, const Requantization* requantization, int height, int width);

  // Pixels [first, first + count) of row y: `sums` holds their integer sums, channels-last
  // (count x outputs); `out` gets count x outputs values. The u8 form for a requantizing epilogue,
  // the float form for the last convolution's. The u8 form keeps the levels outside 0..255 in
  // `clipped` (clipped_values.h), whose row y starts afresh with the row's first pixel; without
  // it they are clamped and forgotten.
  void finish_row(const std::int32_t* sums, int y, int first, int count, std::uint8_t* out,
                  ClippedValues* clipped = nullptr) const;
  void finish_row(const std::int32_t* sums, int y, int first, int count, float* out) const;
  // Adds to the sums of those pixels what the input's clipped values (near row y) contribute:
  // weight x excess over the taps that read them. Nothing when the input keeps none.
  void add_clipped_values(const PaddedActivation& input, int y, int first, int count, std::int32_t* sums) const;

  bool requantizes() const { return requantizes_; }
  int height() const { return height_; }
  int width() const { return width_; }
  int outputs() const { return outputs_; }
  const float* scales() const { return scales_.data(); }
  const float* slopes() const { return slopes_.data(); }
  // Columns [first_interior(), end_interior()) are away from the edges: their bias is
  // interior_bias(y) + (x % 4) * outputs.
  int first_interior() const { return first_interior_; }
  int end_interior() const { return end_interior_; }
  const float* interior_bias(int y) const { return table(y); }
  // The bias of any pixel.
  const float* bias(int y, int x) const;
  // [column % 4][output]: the next zero point plus the dither offsets of row y.
  const float* offsets(int y) const;

 private:
  // Calls run(x, pixels, bias, cells) for the runs of pixels [first, first + count) of row y that
  // share a bias table: `cells` of 4 (the columns between the edges) or 1 (an edge pixel).
  template <typename Run>
  void for_each_run(int y, int first, int count, const Run& run) const;
  const float* table(int y) const { return tables_.data() + static_cast<size_t>(row_kind_[y]) * table_size(); }
  size_t table_size() const;  // interior [4][outputs], left edge [first_interior][outputs], right edge
  void fill_table(float* table, int y, const QuantizedConvolution& layer, const std::vector<float>& bias_steps,
                  float out_scale) const;

  bool requantizes_;
  int height_, width_, outputs_, pad_;
  int first_interior_, end_interior_;
  // Runs between the edges go through the AVX-512 loop written out for 64 outputs.
  bool wide_interior_;
  std::vector<float> scales_;
  std::vector<float> slopes_;   // 1 for the last convolution (no PReLU)
  std::vector<float> offsets_;  // [row % 4][column % 4][output]
  std::vector<int> row_kind_;   // per row: which table
  std::vector<float> tables_;
  std::vector<std::int8_t> weights_by_input_;  // [input][tap][output], for the clipped values
};

}  // namespace kestrova::upscaler
