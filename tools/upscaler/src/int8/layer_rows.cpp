/*
 * Computes stripes of one layer's output rows, either in a kernel that applies the epilogue itself
 * or through oneDNN with the epilogue as a second pass. make_layer_rows settles which, from the
 * kernels asked for, the processor and the layer's shape. On the oneDNN path the sums land in the
 * caller's workspace, take in the input's clipped values and are then turned into output row by
 * row. Those sums are why two threads must not run with the same workspace.
 */
#include "int8/layer_rows.h"

#include <utility>

#include "int8/amx_convolution.h"
#include "int8/vnni_convolution.h"

namespace kestrova::upscaler {
namespace {

// A kernel of our own with the epilogue fused in (AmxConvolution, VnniConvolution).
template <typename Convolution>
class FusedRows : public LayerRows {
 public:
  FusedRows(const QuantizedConvolution& layer, std::string name) : convolution_(layer), name_(std::move(name)) {}
  void prepare(int, int) override {}
  // These runs take nothing from the workspace but its time split, so neither scratch memory nor
  // preparation per stripe size is needed.
  size_t scratchpad_size() const override { return 0; }
  int rows_per_piece() const override { return 1; }
  void run(RowWorkspace& workspace, const PaddedActivation& input, RowRange rows, const ConvolutionEpilogue& epilogue,
           const PaddedActivation& output) const override {
    // The epilogue runs inside the kernel, so its time is counted as convolution and not as
    // activation.
    const StageTimer timer(workspace.time_split, Stage::convolution);
    convolution_.run(input, rows, epilogue, output);
  }
  void run(RowWorkspace& workspace, const PaddedActivation& input, RowRange rows, const ConvolutionEpilogue& epilogue,
           float* output) const override {
    const StageTimer timer(workspace.time_split, Stage::convolution);
    convolution_.run(input, rows, epilogue, output);
  }
  std::string implementation(int, int) const override { return name_; }

 private:
  Convolution convolution_;
  std::string name_;
};

class OnednnRows : public LayerRows {
 public:
  // Holds the layer by reference, so the layer must outlive this object.
  OnednnRows(const QuantizedConvolution& layer, const dnnl::engine& engine) : layer_(layer), kernel_(layer, engine) {}
  void prepare(int width, int rows) override { kernel_.prepare(width, rows); }
  size_t scratchpad_size() const override { return kernel_.scratchpad_size(); }
  int rows_per_piece() const override { return 4; }
  void run(RowWorkspace& workspace, const PaddedActivation& input, RowRange rows, const ConvolutionEpilogue& epilogue,
           const PaddedActivation& output) const override {
    std::int32_t* sums = convolve(workspace, input, rows);
    const StageTimer timer(workspace.time_split, Stage::activation);
    for (int y = rows.first; y < rows.first + rows.count; ++y) {
      std::int32_t* row = sums + row_values(input.width) * (y - rows.first);
      // The excess has to join the integer sums before finish_row scales and rounds them in one
      // go.
      epilogue.add_clipped_values(input, y, 0, input.width, row);
      epilogue.finish_row(row, y, 0, input.width, output.row(y), output.clipped);
    }
  }
  void run(RowWorkspace& workspace, const PaddedActivation& input, RowRange rows, const ConvolutionEpilogue& epilogue,
           float* output) const override {
    std::int32_t* sums = convolve(workspace, input, rows);
    const StageTimer timer(workspace.time_split, Stage::activation);
    for (int y = rows.first; y < rows.first + rows.count; ++y) {
      // `output` begins at rows.first, while a padded activation is addressed by picture row: with
      // width 100 and 64 outputs, the stripe's third row starts at value 12800.
      const size_t at = row_values(input.width) * (y - rows.first);
      epilogue.add_clipped_values(input, y, 0, input.width, sums + at);
      epilogue.finish_row(sums + at, y, 0, input.width, output + at);
    }
  }
  std::string implementation(int width, int rows) const override { return kernel_.implementation(width, rows); }

 private:
  size_t row_values(int width) const { return static_cast<size_t>(width) * layer_.output_channels; }
  std::int32_t* convolve(RowWorkspace& workspace, const PaddedActivation& input, RowRange rows) const {
    const StageTimer timer(workspace.time_split, Stage::convolution);
    // The buffer must hold at least stripe_sums_bytes for this stripe. The pointer returned leads
    // into the workspace, so the next stripe run with it overwrites these sums.
    auto* sums = reinterpret_cast<std::int32_t*>(workspace.sums.data());
    kernel_.run(workspace.stream, input, rows, sums, workspace.scratchpad.data());
    return sums;
  }

  const QuantizedConvolution& layer_;
  QuantizedConvolutionKernel kernel_;
};

}  // namespace

std::unique_ptr<LayerRows> make_layer_rows(const QuantizedConvolution& layer, const dnnl::engine& engine,
                                           Int8Kernels kernels) {
  // vector_units passes over this choice only, onednn over the next one too.
  if (kernels == Int8Kernels::fastest && amx_available() && AmxConvolution::supports(layer))
    return std::make_unique<FusedRows<AmxConvolution>>(layer, "matrix units (AMX), epilogue fused");
  if (kernels != Int8Kernels::onednn && vnni_kernel_available() && VnniConvolution::supports(layer))
    return std::make_unique<FusedRows<VnniConvolution>>(layer, "vector units (AVX512-VNNI), epilogue fused");
  return std::make_unique<OnednnRows>(layer, engine);
}

size_t stripe_sums_bytes(const QuantizedConvolution& layer, int width, int rows) {
  // Widening the first factor keeps the whole product in size_t: 4 rows of 1920 pixels with 64
  // outputs take 1,966,080 bytes.
  return static_cast<size_t>(rows) * width * layer.output_channels * sizeof(std::int32_t);
}

}  // namespace kestrova::upscaler
