#pragma once
// Runs a network on one tile at a time. A session belongs to one thread: it holds the oneDNN
// primitives made for the tile sizes it has seen and the buffers it recycles between layers.

#include <functional>
#include <map>
#include <memory>
#include <oneapi/dnnl/dnnl.hpp>
#include <vector>

#include "float/convolution_kernel.h"
#include "float/execution_plan.h"
#include "float/precision.h"
#include "float/prelu_kernel.h"
#include "float/tensor.h"
#include "model/network.h"
#include "runner/picture_window.h"
#include "runner/time_split.h"

namespace kestrova::upscaler {

// Called after each convolution with the share of the tile's work done so far (0 to 1).
using LayerProgress = std::function<void(double)>;

class QuantizedSession;
struct QuantizedNetwork;

class InferenceSession {
 public:
  // fp32 or bf16.
  InferenceSession(const Network& network, Precision precision);
  // int8: the network's quantized form runs (QuantizedSession); `network` is what it was made from.
  InferenceSession(const Network& network, const QuantizedNetwork& quantized);
  ~InferenceSession();

  // `input` is a 3-channel f32 tile with values in [0, 1]; the result is the network's output
  // blob (f32, 3 channels, scale times larger), unclamped. With `window`, a session that can
  // writes the result's window straight into the picture instead and returns an empty tensor.
  Tensor run(Tensor input, const LayerProgress& progress = {}, const PictureWindow* window = nullptr);

  const Network& network() const { return network_; }
  Precision precision() const { return precision_; }
  const ExecutionPlan& plan() const { return plan_; }
  BufferPool& pool() { return pool_; }

  // Where the session adds the time of its stages (none: not measured).
  void record_times(TimeSplit* split);
  TimeSplit* time_split() const { return time_split_; }

  // Bytes held per input pixel at the busiest moment of a run, for choosing tile sizes.
  static double peak_bytes_per_input_pixel(const Network& network, Precision precision);

 private:
  struct TileGeometry {
    std::vector<Shape> shapes;      // per blob
    std::vector<double> work_done;  // per layer: share of multiply-adds finished after it
  };
  const TileGeometry& geometry_for(Shape input);
  Tensor run_layer(size_t index, const std::vector<Shape>& shapes, std::vector<Tensor>& stored,
                   const std::vector<int>& remaining);

  const Network& network_;
  Precision precision_;
  ExecutionPlan plan_;
  dnnl::engine engine_;
  dnnl::stream stream_;
  std::vector<std::unique_ptr<ConvolutionKernel>> convolutions_;  // per layer, or null
  std::vector<std::unique_ptr<PReLUKernel>> prelus_;              // per layer, or null
  std::map<std::pair<int, int>, TileGeometry> geometries_;
  BufferPool pool_;
  std::unique_ptr<QuantizedSession> quantized_;
  TimeSplit* time_split_ = nullptr;
};

}  // namespace kestrova::upscaler
