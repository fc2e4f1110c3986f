#pragma once
// Runs a quantized compact network on one tile at a time. Each convolution is computed a few rows
// at a time, spread over the cores, and its integer sums go through the epilogue while they are
// in cache (convolution_epilogue.h, layer_rows.h): between layers only u8 activations travel
// through memory. The last convolution's rows are shuffled into pixels, added to the picture and
// stored as bytes the same way. A session belongs to one thread (whose OpenMP team does the work).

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
#include "runner/picture_window.h"
#include "runner/time_split.h"

namespace kestrova::upscaler {

class QuantizedSession {
 public:
  // The most rows a piece of work has (layer_rows.h): a stripe of a 640-pixel-wide tile's sums or
  // real values fits a core's cache.
  static constexpr int kStripeRows = 4;

  // `matrix_units`: use the processor's matrix units where it has them (amx_convolution.h).
  QuantizedSession(const QuantizedNetwork& network, BufferPool& pool, bool matrix_units = true);

  // As InferenceSession::run: a 3-channel f32 tile in [0, 1] in, the network's output out, or,
  // with `window` and no final resize, the result's window written into the picture as the last
  // convolution's stripes are shuffled (an empty tensor out).
  Tensor run(Tensor input, const LayerProgress& progress = {}, const PictureWindow* window = nullptr);

  // For calibration: convolution `layer` over a whole u8 input (channels-last): its real values
  // (f32); or, with `requantization`, the next convolution's u8 input.
  Tensor convolve(size_t layer, const Tensor& input, const Requantization* requantization = nullptr);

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
  std::vector<RowRange> pieces(size_t layer, int height) const;
  // A padded u8 activation for convolution `reader`'s input.
  Tensor make_activation(size_t reader, Shape shape);
  // Convolution `layer` from `input` into `output` through `epilogue`, over all cores.
  void requantize_layer(size_t layer, const PaddedActivation& input, const ConvolutionEpilogue& epilogue,
                        const PaddedActivation& output);
  // The last convolution's real values, stripe by stripe, each handed to `finish` on its thread.
  template <typename Finish>
  void last_layer(const PaddedActivation& input, const ConvolutionEpilogue& epilogue, const Finish& finish);
  // Rows of the last convolution's result, shuffled, added to the picture and stored in `window`.
  void store_shuffled_rows(const float* result, RowRange rows, const Tensor& input, const PictureWindow& window) const;

  const QuantizedNetwork& network_;
  BufferPool& pool_;
  bool matrix_units_;
  dnnl::engine engine_;
  std::vector<std::unique_ptr<LayerRows>> layers_;
  std::map<std::pair<int, int>, Epilogues> epilogues_;  // by tile height, width
  std::vector<RowWorkspace> workspaces_;                // one per thread
  std::vector<AlignedBuffer> real_rows_;                // per thread: a stripe of the last layer's values
  std::vector<double> work_done_;                       // per convolution: share of multiply-adds finished after it
  TimeSplit* time_split_ = nullptr;
};

}  // namespace kestrova::upscaler
