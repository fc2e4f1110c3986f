#pragma once
// Runs a quantized compact network on one tile at a time. The convolutions are computed a band of
// rows of each in turn (band_schedule.h), every band cut into pieces of a few rows spread over the
// cores, and a convolution's integer sums go through the epilogue while they are in cache
// (convolution_epilogue.h, layer_rows.h): between layers only u8 activations travel, and of each
// only a window of rows is kept (row_window.h), which the next layer reads while it is in cache.
// The last convolution's rows are shuffled into pixels, added to the picture and stored as bytes
// the same way. A session belongs to one thread (whose OpenMP team does the work).

#include <map>
#include <memory>
#include <oneapi/dnnl/dnnl.hpp>
#include <utility>
#include <vector>

#include "float/inference_session.h"
#include "float/tensor.h"
#include "int8/convolution_epilogue.h"
#include "int8/layer_rows.h"
#include "int8/quantized_network.h"
#include "int8/row_window.h"
#include "runner/picture_window.h"
#include "runner/time_split.h"

namespace kestrova::upscaler {

class QuantizedSession {
 public:
  // The most rows a piece of work has (layer_rows.h): a stripe of a 640-pixel-wide tile's sums or
  // real values fits a core's cache.
  static constexpr int kStripeRows = 4;
  // The fewest rows of a band (band_schedule.h): more make the windows larger than the cores' caches
  // hold, fewer make more rounds.
  static constexpr int kBandRows = 16;

  // `band_rows`: the rows of a band (band_schedule.h), 0 to choose for the cores.
  QuantizedSession(const QuantizedNetwork& network, BufferPool& pool, Int8Kernels kernels = Int8Kernels::fastest,
                   int band_rows = 0);

  // As InferenceSession::run: a 3-channel f32 tile in [0, 1] in, the network's output out, or,
  // with `window` and no final resize, the result's window written into the picture as the last
  // convolution's stripes are shuffled (an empty tensor out).
  Tensor run(Tensor input, const LayerProgress& progress = {}, const PictureWindow* window = nullptr);

  // For calibration: convolution `layer` over a whole u8 input (channels-last) with its clipped
  // values (none: null): its real values (f32); or, with `requantization`, the next convolution's
  // u8 input, whose clipped values go to `output_clipped` (null: forgotten).
  Tensor convolve(size_t layer, const Tensor& input, ClippedValues* input_clipped = nullptr,
                  const Requantization* requantization = nullptr, ClippedValues* output_clipped = nullptr);

  // Makes convolution `layer` anew from the network's data (after calibration changed it).
  void reload(size_t layer);

  // How each convolution runs for a tile of this size.
  std::vector<std::string> implementations(int height, int width);

  static double peak_bytes_per_input_pixel(const QuantizedNetwork& network);

  // Where the session adds the time of its stages (none: not measured).
  void record_times(TimeSplit* split) { time_split_ = split; }

 private:
  using Epilogues = std::vector<ConvolutionEpilogue>;

  const Epilogues& epilogues_for(int height, int width);
  void prepare(int width);
  // The pieces of work that rows `band` of convolution `layer` are cut into.
  std::vector<RowRange> pieces(size_t layer, RowRange band) const;
  int band_rows() const;
  // A padded u8 activation for convolution `reader`'s input.
  Tensor make_activation(size_t reader, Shape shape);
  // Every convolution from the quantized picture, band by band through the windows, the last one's
  // rows handed to `finish`.
  template <typename Finish>
  void run_bands(const PaddedActivation& picture, const Epilogues& epilogues, const Finish& finish,
                 const LayerProgress& progress);
  // Convolution `layer` from `input` into `output` through `epilogue`, over all cores (calibration).
  void requantize_layer(size_t layer, const PaddedActivation& input, const ConvolutionEpilogue& epilogue,
                        const PaddedActivation& output);
  // Rows of the last convolution's result, shuffled, added to the picture and stored in `window`.
  void store_shuffled_rows(const float* result, RowRange rows, const Tensor& input, const PictureWindow& window) const;

  const QuantizedNetwork& network_;
  BufferPool& pool_;
  Int8Kernels kernels_;
  int band_rows_;  // 0: chosen for the cores
  dnnl::engine engine_;
  std::vector<std::unique_ptr<LayerRows>> layers_;
  std::map<std::pair<int, int>, Epilogues> epilogues_;  // by tile height, width
  std::vector<RowWorkspace> workspaces_;                // one per thread
  std::vector<RowWindow> windows_;                      // per convolution but the last: its output's rows
  std::vector<AlignedBuffer> real_rows_;                // per thread: a stripe of the last layer's values
  std::vector<double> work_share_;                      // per convolution: its share of the multiply-adds
  TimeSplit* time_split_ = nullptr;
};

}  // namespace kestrova::upscaler
