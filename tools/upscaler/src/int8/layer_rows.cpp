/*
 * Computes output rows of an int8 convolution in one of two ways, chosen by make_layer_rows. The
 * matrix-unit class hands the epilogue to its kernel and uses the workspace for timing alone. The
 * oneDNN class writes a stripe's sums into the workspace, then finishes them row by row. prepare
 * comes before run, and the workspace must bring buffers large enough for the stripe.
 */
#include "int8/layer_rows.h"

#include "int8/amx_convolution.h"

namespace kestrova::upscaler {
namespace {

class MatrixUnitRows : public LayerRows {
 public:
  explicit MatrixUnitRows(const QuantizedConvolution& layer) : convolution_(layer) {}
  void prepare(int, int) override {}
  size_t scratchpad_size() const override { return 0; }
  int rows_per_piece() const override { return 2; }
  void run(RowWorkspace& workspace, const PaddedActivation& input, RowRange rows, const ConvolutionEpilogue& epilogue,
           const PaddedActivation& output) const override {
    // Activation time is booked under convolution here, since the fused epilogue cannot be timed
    // apart.
    const StageTimer timer(workspace.time_split, Stage::convolution);
    convolution_.run(input, rows, epilogue, output);
  }
  void run(RowWorkspace& workspace, const PaddedActivation& input, RowRange rows, const ConvolutionEpilogue& epilogue,
           float* output) const override {
    const StageTimer timer(workspace.time_split, Stage::convolution);
    convolution_.run(input, rows, epilogue, output);
  }
  std::string implementation(int, int) const override { return "matrix units (AMX), epilogue fused"; }

 private:
  AmxConvolution convolution_;
};

class OnednnRows : public LayerRows {
 public:
  OnednnRows(const QuantizedConvolution& layer, const dnnl::engine& engine) : layer_(layer), kernel_(layer, engine) {}
  void prepare(int width, int rows) override { kernel_.prepare(width, rows); }
  size_t scratchpad_size() const override { return kernel_.scratchpad_size(); }
  int rows_per_piece() const override { return 4; }
  void run(RowWorkspace& workspace, const PaddedActivation& input, RowRange rows, const ConvolutionEpilogue& epilogue,
           const PaddedActivation& output) const override {
    // The timer inside convolve ends with that call, so the two stages are timed one after the
    // other.
    const std::int32_t* sums = convolve(workspace, input, rows);
    const StageTimer timer(workspace.time_split, Stage::activation);
    // The sums start at the stripe's first row, while the epilogue and the padded output go by the
    // row in the picture: for rows 8 to 11, row 9 reads its sums one row in.
    for (int y = rows.first; y < rows.first + rows.count; ++y)
      epilogue.finish_row(sums + row_values(input.width) * (y - rows.first), y, 0, input.width, output.row(y));
  }
  void run(RowWorkspace& workspace, const PaddedActivation& input, RowRange rows, const ConvolutionEpilogue& epilogue,
           float* output) const override {
    const std::int32_t* sums = convolve(workspace, input, rows);
    const StageTimer timer(workspace.time_split, Stage::activation);
    for (int y = rows.first; y < rows.first + rows.count; ++y) {
      // Unlike the padded output, the float output holds just this stripe, so one offset serves
      // both buffers.
      const size_t at = row_values(input.width) * (y - rows.first);
      epilogue.finish_row(sums + at, y, 0, input.width, output + at);
    }
  }
  std::string implementation(int width, int rows) const override { return kernel_.implementation(width, rows); }

 private:
  size_t row_values(int width) const { return static_cast<size_t>(width) * layer_.output_channels; }
  const std::int32_t* convolve(RowWorkspace& workspace, const PaddedActivation& input, RowRange rows) const {
    const StageTimer timer(workspace.time_split, Stage::convolution);
    // The buffer must hold at least stripe_sums_bytes for this stripe. The next call with the same
    // workspace overwrites it, so the sums have to be finished before then.
    auto* sums = reinterpret_cast<std::int32_t*>(workspace.sums.data());
    kernel_.run(workspace.stream, input, rows, sums, workspace.scratchpad.data());
    return sums;
  }

  // Held by reference, so the layer must outlive this object.
  const QuantizedConvolution& layer_;
  QuantizedConvolutionKernel kernel_;
};

}  // namespace

std::unique_ptr<LayerRows> make_layer_rows(const QuantizedConvolution& layer, const dnnl::engine& engine,
                                           bool matrix_units) {
  // The caller's wish, the processor and the layer's shape must all agree; otherwise oneDNN takes
  // the layer.
  if (matrix_units && amx_available() && AmxConvolution::supports(layer))
    return std::make_unique<MatrixUnitRows>(layer);
  return std::make_unique<OnednnRows>(layer, engine);
}

size_t stripe_sums_bytes(const QuantizedConvolution& layer, int width, int rows) {
  // Widened to size_t before multiplying so that large stripes do not overflow int. Four rows of
  // 1920 pixels with 64 outputs take 4 * 1920 * 64 * 4 = 1,966,080 bytes.
  return static_cast<size_t>(rows) * width * layer.output_channels * sizeof(std::int32_t);
}

}  // namespace kestrova::upscaler
