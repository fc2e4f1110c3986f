/*
 * Runs a network step by step over a table of blobs, one slot per blob number. The plan for a set
 * of input shapes is made once and kept, as are the convolution kernels. Each step asks planar or
 * channels_last for its inputs, which convert only when the blob is not yet in the wanted form and
 * keep the result in converted_. The step stores its output in blobs_, and a blob is released
 * after its last reader. The tables, the current plan and the conversion times are members, so two
 * runs of one session must not overlap.
 */
#include "network_session.h"

#include <time.h>

#include <chrono>

#include "deconvolution_phases.h"
#include "elementwise_kernels.h"
#include "layout_kernels.h"
#include "parallel_rows.h"
#include "resize_kernel.h"
#include "shape_inference.h"
#include "warp_kernel.h"

namespace kestrova::interpolator {

// The stream is made from the engine, so the class has to declare engine_ before stream_: members
// are initialised in that order.
NetworkSession::NetworkSession(const Network& network, ElementType compute_type)
    : network_(network), compute_(compute_type), engine_(dnnl::engine::kind::cpu, 0), stream_(engine_) {}

// The key is the shape of each input, so a new picture size gets a new plan and the old one stays
// for later. The returned pointer leads into plans_, so entries must not be removed while a run
// uses them. A failed plan is not stored and is tried again at the next call.
Result<const ExecutionPlan*> NetworkSession::plan_for(const std::map<int, Shape>& shapes) {
  auto found = plans_.find(shapes);
  if (found != plans_.end()) return &found->second;
  auto plan = plan_execution(network_, shapes, compute_);
  if (!plan) return make_error(plan.error());
  return &plans_.emplace(shapes, std::move(plan).value()).first->second;
}

Result<Blob> NetworkSession::run(const std::map<int, Blob>& inputs, int output) {
  std::map<int, Shape> shapes;
  for (const auto& [blob, value] : inputs) shapes[blob] = value.shape;
  auto plan = plan_for(shapes);
  if (!plan) return make_error(plan.error());
  plan_ = plan.value();
  // Each run starts with empty slots, so no conversion from an earlier run can be taken for a
  // current one.
  blobs_.assign(network_.blob_names.size(), Blob{});
  converted_.assign(blobs_.size(), Blob{});
  for (const auto& [blob, value] : inputs) blobs_[blob] = value;
  // A copy, because the counts go down during the run while the plan is used again by later ones.
  std::vector<int> remaining = plan_->reader_counts;
  for (const PlannedStep& step : plan_->steps) {
    const StepTime started = timer_ ? now() : StepTime{};
    // Cleared for each step: planar and channels_last add to it while the step executes.
    converting_ = {};
    execute(step);
    if (timer_) {
      const Layer& layer = network_.layers[step.layer];
      const StepTime ended = now();
      // Conversions happen inside the step but are reported on their own. A step of 5 ms with 2 ms
      // of conversion is given as 3 ms for the layer and 2 ms as layout change.
      timer_(
          layer.type, layer.name,
          {ended.wall - started.wall - converting_.wall, ended.processor - started.processor - converting_.processor});
      if (converting_.wall > 0) timer_("layout change", layer.name, converting_);
    }
    // Each entry in reads takes one off, so a blob listed twice is counted twice. The output is
    // spared because it is still needed after the last step.
    for (int blob : step.reads) {
      if (--remaining[blob] == 0 && blob != output) release(blob);
    }
  }
  // The last step may have left channels-last data, while the caller gets planes. The blob is
  // taken out by value before the tables are cleared, since planar returns a reference into them.
  Blob result = planar(output);
  blobs_.clear();
  converted_.clear();
  return result;
}

// Picks the work by the type held in the layer's parameters. Each branch leaves its result in the
// slots named by step.writes; the input layer has none to make, as run has already filled its
// slots.
void NetworkSession::execute(const PlannedStep& step) {
  const Layer& layer = network_.layers[step.layer];
  std::visit(
      [&](const auto& p) {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, InputLayer>) {
          // Given to run().
        } else if constexpr (std::is_same_v<T, SplitLayer>) {
          // No pixels are worked on: each output slot gets the input's blob as it is, in whatever
          // layout it has.
          for (int out : step.writes) blobs_[out] = blobs_[step.reads[0]];
        } else if constexpr (std::is_same_v<T, ConvolutionLayer> || std::is_same_v<T, DeconvolutionLayer>) {
          run_convolution(step);
        } else if constexpr (std::is_same_v<T, InterpLayer>) {
          run_interp(p, step);
        } else if constexpr (std::is_same_v<T, CropLayer>) {
          run_crop(p, step);
        } else if constexpr (std::is_same_v<T, ConcatLayer>) {
          std::vector<const Blob*> parts;
          // The pointers stay valid while more parts are added, because a conversion fills only
          // its own blob's slot and the tables do not change size during a run.
          for (int blob : step.reads) parts.push_back(&planar(blob));
          blobs_[step.writes[0]] = stacked_planes(parts);
        } else if constexpr (std::is_same_v<T, PixelShuffleLayer>) {
          run_pixel_shuffle(p, step);
        } else if constexpr (std::is_same_v<T, BinaryOpLayer>) {
          run_binary(p, step);
        } else if constexpr (std::is_same_v<T, EltwiseLayer>) {
          run_eltwise(p, step);
        } else if constexpr (std::is_same_v<T, ReLULayer>) {
          run_per_plane(
              step, [slope = p.slope](InputPlanes in, OutputPlanes out, size_t n) { leaky_relu(in, slope, out, n); });
        } else if constexpr (std::is_same_v<T, SigmoidLayer>) {
          run_per_plane(step, [](InputPlanes in, OutputPlanes out, size_t n) { sigmoid(in, out, n); });
        } else if constexpr (std::is_same_v<T, WarpLayer>) {
          run_warp(step);
        }
      },
      layer.parameters);
}

// Tells whether a deconvolution runs as an ordinary convolution whose output is interleaved
// afterwards, and returns that convolution, or null. kernel_for and run_convolution both ask here
// and have to get the same answer, or the kernel would not match the destination it is given.
const ConvolutionLayer* NetworkSession::phases_of(const PlannedStep& step) {
  const auto* deconvolution = std::get_if<DeconvolutionLayer>(&network_.layers[step.layer].parameters);
  // A residual would have to be added in the phases' layout: those keep the deconvolution.
  if (!deconvolution || step.tail.adds_residual) return nullptr;
  // The answer is kept per layer even when there is no such convolution, so the attempt is made
  // once.
  auto found = phase_convolutions_.find(step.layer);
  if (found == phase_convolutions_.end())
    found = phase_convolutions_.emplace(step.layer, phase_convolution(*deconvolution)).first;
  return found->second ? &*found->second : nullptr;
}

ConvolutionKernel& NetworkSession::kernel_for(const PlannedStep& step) {
  // The kernel depends on what is fused behind the convolution, so the same layer with another
  // tail needs an entry of its own. The value -1e30 stands for no ReLU and must not occur as a
  // real slope.
  const auto key = std::make_tuple(step.layer, step.tail.adds_residual, step.tail.relu_slope.value_or(-1e30f));
  auto found = kernels_.find(key);
  if (found != kernels_.end()) return *found->second;
  const Layer& layer = network_.layers[step.layer];
  std::unique_ptr<ConvolutionKernel> kernel;
  // Asked first, since a layer with phases is also a deconvolution and would otherwise match the
  // branch below.
  if (const ConvolutionLayer* phases = phases_of(step)) {
    kernel = std::make_unique<ConvolutionKernel>(*phases, false, compute_, step.tail, engine_);
  } else if (const auto* deconvolution = std::get_if<DeconvolutionLayer>(&layer.parameters)) {
    kernel = std::make_unique<ConvolutionKernel>(*deconvolution, true, compute_, step.tail, engine_);
  } else {
    kernel = std::make_unique<ConvolutionKernel>(std::get<ConvolutionLayer>(layer.parameters), false, compute_,
                                                 step.tail, engine_);
  }
  return *kernels_.emplace(key, std::move(kernel)).first->second;
}

void NetworkSession::run_convolution(const PlannedStep& step) {
  ConvolutionKernel& kernel = kernel_for(step);
  // Fetched before the residual on purpose. If both are the same blob, asking for the residual
  // accepts any element type and so finds this form; the other way round, this call could replace
  // the converted blob that the residual refers to.
  const Blob& source = channels_last(step.reads[0], compute_);
  const Blob* residual = step.residual >= 0 ? &channels_last(step.residual, std::nullopt) : nullptr;
  Blob destination = make_channels_last(pool_, plan_->shapes[step.writes[0]], step.output_type);
  if (const ConvolutionLayer* phases = phases_of(step)) {
    const auto& deconvolution = std::get<DeconvolutionLayer>(network_.layers[step.layer].parameters);
    // The intermediate result keeps the source's height and width and holds the phases as
    // channels; interleave_phases then spreads them over the larger destination by the two
    // strides.
    Blob interleaved =
        make_channels_last(pool_, {phases->output_channels, source.shape.height, source.shape.width}, step.output_type);
    // There is no residual to pass here, because phases_of returns null for a step that adds one.
    kernel.run(stream_, source, nullptr, interleaved);
    interleave_phases(interleaved, deconvolution.stride_y, deconvolution.stride_x, destination);
  } else {
    kernel.run(stream_, source, residual, destination);
  }
  blobs_[step.writes[0]] = std::move(destination);
}

void NetworkSession::run_interp(const InterpLayer& layer, const PlannedStep& step) {
  const Blob& source = planar(step.reads[0]);
  const Shape out = plan_->shapes[step.writes[0]];
  Blob destination = make_planar(pool_, out);
  // Depends only on the sizes and the mode, so it is prepared once and used by the bands of all
  // channels.
  const PlaneResize resize(layer.mode, source.shape.height, source.shape.width, out.height, out.width,
                           layer.align_corners);
  // Each call covers output rows first to end of a single channel, so the bands write separate
  // parts of the destination.
  for_each_band(out.channels, out.height, out.element_count(),
                [&](int c, int first, int end) { resize.run(source.planes[c], destination.planes[c], first, end); });
  blobs_[step.writes[0]] = std::move(destination);
}

// Works in two stages: first the channels are picked, then, only if the window also cuts rows or
// columns, the kept part is copied into a smaller blob.
void NetworkSession::run_crop(const CropLayer& layer, const PlannedStep& step) {
  const Blob& source = planar(step.reads[0]);
  const CropWindow window = crop_window(layer, source.shape).value();  // checked when planned
  Blob kept = planar_channels(source, window.channel_begin, window.channel_count);
  if (!window.spatial(source.shape)) {
    blobs_[step.writes[0]] = std::move(kept);
    return;
  }
  Blob destination = make_planar(pool_, plan_->shapes[step.writes[0]]);
  for (int c = 0; c < window.channel_count; ++c) {
    for (int y = 0; y < window.row_count; ++y) {
      // The kept planes still have the source's full width, so rows are stepped by that width here
      // and by column_count in the destination. With width 10, row_begin 2 and column_begin 3 the
      // first value comes from index 23.
      const float* from =
          kept.planes[c] + static_cast<size_t>(window.row_begin + y) * source.shape.width + window.column_begin;
      std::copy(from, from + window.column_count, destination.planes[c] + static_cast<size_t>(y) * window.column_count);
    }
  }
  blobs_[step.writes[0]] = std::move(destination);
}

void NetworkSession::run_binary(const BinaryOpLayer& layer, const PlannedStep& step) {
  const Shape out = plan_->shapes[step.writes[0]];
  Blob destination = make_planar(pool_, out);
  // A one-channel input serves every channel.
  const auto planes_of = [&](const Blob& blob) {
    std::vector<const float*> planes;
    // For a one-channel mask and a three-channel picture the mask's plane is listed three times,
    // so the kernel needs no special case. An input with several channels must have at least as
    // many as the output.
    for (int c = 0; c < out.channels; ++c) planes.push_back(blob.planes[blob.shape.channels == 1 ? 0 : c]);
    return planes;
  };
  const auto a = planes_of(planar(step.reads[0]));
  // With a scalar there is no second operand, so reads[1] must not be touched.
  if (layer.with_scalar) {
    scalar_operation(layer.operation, a, layer.scalar, destination.planes, out.plane_size());
  } else {
    const auto b = planes_of(planar(step.reads[1]));
    binary_operation(layer.operation, a, b, destination.planes, out.plane_size());
  }
  blobs_[step.writes[0]] = std::move(destination);
}

void NetworkSession::run_eltwise(const EltwiseLayer& layer, const PlannedStep& step) {
  const Shape out = plan_->shapes[step.writes[0]];
  Blob destination = make_planar(pool_, out);
  std::vector<std::vector<const float*>> planes;
  for (int blob : step.reads) {
    const Blob& input = planar(blob);
    // The lists are in the order of step.reads, and the coefficients are passed along in the
    // layer's own order.
    planes.emplace_back(input.planes.begin(), input.planes.end());
  }
  const std::vector<InputPlanes> inputs(planes.begin(), planes.end());
  eltwise_operation(layer.operation, inputs, layer.coefficients, destination.planes, out.plane_size());
  blobs_[step.writes[0]] = std::move(destination);
}

// Shared by the activations: the output has the input's shape, and the kernel gets the plane lists
// together with the number of values in one plane.
void NetworkSession::run_per_plane(const PlannedStep& step,
                                   const std::function<void(InputPlanes, OutputPlanes, size_t)>& kernel) {
  const Blob& source = planar(step.reads[0]);
  Blob destination = make_planar(pool_, source.shape);
  const std::vector<const float*> in(source.planes.begin(), source.planes.end());
  kernel(in, destination.planes, source.shape.plane_size());
  blobs_[step.writes[0]] = std::move(destination);
}

void NetworkSession::run_warp(const PlannedStep& step) {
  const Blob& picture = planar(step.reads[0]);
  const Blob& flow = planar(step.reads[1]);
  Blob destination = make_planar(pool_, picture.shape);
  // The first two planes of the second input are the two flow components. Only the picture's size
  // is passed, so the flow must have the same height and width.
  warp(WarpPlanes{picture.planes.data(), flow.planes[0], flow.planes[1], destination.planes.data(),
                  picture.shape.channels, picture.shape.height, picture.shape.width});
  blobs_[step.writes[0]] = std::move(destination);
}

void NetworkSession::run_pixel_shuffle(const PixelShuffleLayer& layer, const PlannedStep& step) {
  // Either element type will do, because pixel_shuffle widens bfloat16 itself; a conversion to f32
  // first would be wasted work.
  const Blob& source = channels_last(step.reads[0], std::nullopt);
  Blob destination = make_planar(pool_, plan_->shapes[step.writes[0]]);
  pixel_shuffle(layer, source, destination);
  blobs_[step.writes[0]] = std::move(destination);
}

// Returns the blob as planes, unpacking it at most once as long as its converted slot is not
// replaced. The reference points into the tables: it holds until the blob is released or converted
// to another form, since each blob has just one slot for a converted copy.
const Blob& NetworkSession::planar(int blob) {
  if (blobs_[blob].layout == Layout::planar) return blobs_[blob];
  if (!converted_[blob].empty() && converted_[blob].layout == Layout::planar) return converted_[blob];
  const StepTime started = timer_ ? now() : StepTime{};
  Blob destination = make_planar(pool_, blobs_[blob].shape);
  unpack_to_planes(blobs_[blob], destination);
  converted_[blob] = std::move(destination);
  if (timer_) count_conversion(started);
  return converted_[blob];
}

// Without a type, any channels-last form is accepted, and one that has to be made is f32. With a
// type, a blob in the other element type is converted by way of planes, not directly.
const Blob& NetworkSession::channels_last(int blob, std::optional<ElementType> type) {
  const auto fits = [&](const Blob& b) {
    return !b.empty() && b.layout == Layout::channels_last && (!type || b.type == *type);
  };
  if (fits(blobs_[blob])) return blobs_[blob];
  if (fits(converted_[blob])) return converted_[blob];
  Blob source = planar(blob);  // shares the planes
  // Taken after the call to planar, which counts its own unpacking; starting earlier would count
  // that time twice.
  const StepTime started = timer_ ? now() : StepTime{};
  Blob destination = make_channels_last(pool_, source.shape, type.value_or(ElementType::f32));
  pack_channels_last(source, destination);
  converted_[blob] = std::move(destination);
  if (timer_) count_conversion(started);
  return converted_[blob];
}

// Gives wall time from a clock that never goes back, and processor time summed over all threads of
// the process. Processor time can therefore exceed wall time, and it includes threads busy with
// other work.
NetworkSession::StepTime NetworkSession::now() {
  timespec processor{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &processor);
  return {std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(),
          static_cast<double>(processor.tv_sec) + 1e-9 * static_cast<double>(processor.tv_nsec)};
}

// Adds instead of assigning, since one step may convert several blobs.
void NetworkSession::count_conversion(StepTime started) {
  const StepTime ended = now();
  converting_.wall += ended.wall - started.wall;
  converting_.processor += ended.processor - started.processor;
}

// Drops both forms of the blob but keeps the slots, so the blob numbers still fit the tables.
void NetworkSession::release(int blob) {
  blobs_[blob] = Blob{};
  converted_[blob] = Blob{};
}

// Plans and builds kernels without running anything, one line of text per convolution or
// deconvolution step. The kernels stay in the cache for later runs, and plan_ is left alone.
// Shapes that cannot be planned give an empty list, not an error.
std::vector<std::string> NetworkSession::convolution_implementations(const std::map<int, Shape>& shapes) {
  std::vector<std::string> names;
  auto plan = plan_for(shapes);
  if (!plan) return names;
  for (const PlannedStep& step : plan.value()->steps) {
    const Layer& layer = network_.layers[step.layer];
    if (!std::holds_alternative<ConvolutionLayer>(layer.parameters) &&
        !std::holds_alternative<DeconvolutionLayer>(layer.parameters))
      continue;
    // A residual in the trunk was made by the convolution before, in the same element type.
    const ElementType residual_type = step.residual >= 0 ? step.output_type : ElementType::f32;
    names.push_back(
        layer.name + ": " +
        kernel_for(step).implementation(plan.value()->shapes[layer.inputs[0]], step.output_type, residual_type));
  }
  return names;
}

}  // namespace kestrova::interpolator
