#pragma once
// Runs a quantized compact network on one tile at a time. Each convolution is computed in stripes
// of rows spread over the cores; every stripe's real-valued result goes through PReLU and the next
// quantizer while it is still in cache, so between layers only u8 activations travel through
// memory; the last convolution's stripes are shuffled into pixels and added to the picture the
// same way. A session belongs to one thread (whose OpenMP team does the work).

#include <functional>
#include <memory>
#include <oneapi/dnnl/dnnl.hpp>
#include <vector>

#include "float/inference_session.h"
#include "float/tensor.h"
#include "int8/quantized_convolution_kernel.h"
#include "int8/quantized_network.h"
#include "runner/picture_window.h"

namespace kestrova::upscaler {

class QuantizedSession {
 public:
  // Rows per stripe: a stripe of a 640-pixel-wide tile's 64 channels in f32 fits a core's cache.
  static constexpr int kStripeRows = 4;

  QuantizedSession(const QuantizedNetwork& network, BufferPool& pool);

  // As InferenceSession::run: a 3-channel f32 tile in [0, 1] in, the network's output out, or,
  // with `window` and no final resize, the result's window written into the picture as the last
  // convolution's stripes are shuffled (an empty tensor out).
  Tensor run(Tensor input, const LayerProgress& progress = {}, const PictureWindow* window = nullptr);

  // One convolution over a whole u8 input, its real-valued result (f32) out; for calibration.
  Tensor convolve(size_t layer, const Tensor& input);

  // Makes convolution `layer` anew from the network's data (after calibration changed it).
  void reload(size_t layer);

  // oneDNN's implementation of each convolution for a tile of this size.
  std::vector<std::string> implementations(int height, int width);

  static double peak_bytes_per_input_pixel(const QuantizedNetwork& network);

 private:
  struct ThreadResources {
    dnnl::stream stream;
    AlignedBuffer scratchpad;
    AlignedBuffer rows;  // one stripe of a convolution's f32 result
  };
  // `finish` turns a stripe's f32 result (rows x width x channels) into its final form, taking
  // out the dither correction (subtractive_dither.h) on the way.
  using StripeFinisher = std::function<void(RowRange rows, float* result)>;

  void prepare(size_t layer, int height, int width);
  // Rows of the last convolution's result, shuffled, added to the picture and stored in `window`.
  void store_shuffled_rows(const float* result, RowRange rows, const Tensor& input, const PictureWindow& window) const;
  // The pass after convolution `layer` (not the last) into `next`.
  StripeFinisher activation_pass(size_t layer, Tensor& next, int height, int width) const;
  void prepare_threads(int width);
  std::vector<RowRange> stripes(int height) const;
  // Runs convolution `layer` over `input`; each stripe lands in `destination` (rows of an f32
  // tensor of the whole result) when given, else in a thread's buffer handed to `finish`; without
  // `finish`, the dither correction is taken out here.
  void convolve_stripes(size_t layer, const Tensor& input, float* destination, const StripeFinisher& finish);

  const QuantizedNetwork& network_;
  BufferPool& pool_;
  dnnl::engine engine_;
  std::vector<std::unique_ptr<QuantizedConvolutionKernel>> kernels_;
  std::vector<ThreadResources> threads_;
  std::vector<double> work_done_;  // per convolution: share of multiply-adds finished after it
};

}  // namespace kestrova::upscaler
