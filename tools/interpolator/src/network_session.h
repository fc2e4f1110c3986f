#pragma once
// Runs a network layer after layer, on the calling thread and its OpenMP threads: convolutions
// through oneDNN on channels-last blobs, everything else with this runner's own kernels on planar
// blobs, with the layout changes in between done once per blob as its readers need them.

#include <functional>
#include <map>
#include <memory>
#include <oneapi/dnnl/dnnl.hpp>
#include <optional>
#include <tuple>
#include <vector>

#include "blob.h"
#include "elementwise_kernels.h"
#include "flow_network.h"
#include "onednn_convolution.h"
#include "shared_parts.h"
#include "step_plan.h"

namespace kestrova::interpolator {

class NetworkSession {
 public:
  // `compute_type`: the convolutions' element type (bf16 only where oneDNN runs it natively).
  NetworkSession(const Network& network, ElementType compute_type);

  // Runs the network on planar input blobs (by blob number) and returns the planar blob `output`.
  // Errors: inputs that don't fit the network. Throws dnnl::error when oneDNN fails.
  Result<Blob> run(const std::map<int, Blob>& inputs, int output);

  // Called after every step with its layer's type and name (the first of a fused group), its wall
  // seconds and the processor seconds the whole process used meanwhile, and with "layout change"
  // for the conversions the step needed: for the bench's account of where the time goes.
  struct StepTime {
    double wall = 0;
    double processor = 0;
  };
  using StepTimer = std::function<void(const std::string& kind, const std::string& name, StepTime time)>;
  void time_steps(StepTimer timer) { timer_ = std::move(timer); }

  BufferPool& pool() { return pool_; }
  ElementType compute_type() const { return compute_; }

  // The plan for the given input shapes (made once per set of shapes).
  Result<const ExecutionPlan*> plan_for(const std::map<int, Shape>& shapes);

  // oneDNN's implementation of each convolution for these input shapes, in layer order.
  std::vector<std::string> convolution_implementations(const std::map<int, Shape>& shapes);

 private:
  void execute(const PlannedStep& step);
  void run_convolution(const PlannedStep& step);
  void run_interp(const InterpLayer& layer, const PlannedStep& step);
  void run_crop(const CropLayer& layer, const PlannedStep& step);
  void run_binary(const BinaryOpLayer& layer, const PlannedStep& step);
  void run_eltwise(const EltwiseLayer& layer, const PlannedStep& step);
  void run_per_plane(const PlannedStep& step, const std::function<void(InputPlanes, OutputPlanes, size_t)>& kernel);
  void run_warp(const PlannedStep& step);
  void run_pixel_shuffle(const PixelShuffleLayer& layer, const PlannedStep& step);

  // A blob in the layout a reader needs, converted once and kept while the blob lives.
  const Blob& planar(int blob);
  const Blob& channels_last(int blob, std::optional<ElementType> type);
  void release(int blob);
  static StepTime now();
  void count_conversion(StepTime started);

  ConvolutionKernel& kernel_for(const PlannedStep& step);
  // A deconvolution's step as a convolution over phases (deconvolution_phases.h), or null.
  const ConvolutionLayer* phases_of(const PlannedStep& step);

  const Network& network_;
  ElementType compute_;
  dnnl::engine engine_;
  dnnl::stream stream_;
  BufferPool pool_;
  std::map<std::map<int, Shape>, ExecutionPlan> plans_;
  std::map<std::tuple<int, bool, float>, std::unique_ptr<ConvolutionKernel>> kernels_;
  std::map<int, std::optional<ConvolutionLayer>> phase_convolutions_;  // by layer; kernels refer to them
  StepTimer timer_;
  StepTime converting_;  // in the step running
  const ExecutionPlan* plan_ = nullptr;
  std::vector<Blob> blobs_;
  std::vector<Blob> converted_;
};

}  // namespace kestrova::interpolator
