/*
 * Runs a network's layers in order over one tile, or hands the tile to a QuantizedSession when
 * built for int8. For floats, run keeps the tensors in a table indexed by storage blob, run_layer
 * computes each layer's output with a kernel or a tensor operation, and run then counts down the
 * readers and recycles buffers nobody needs. Shapes and progress shares are worked out once per
 * tile size. The static memory estimate walks the layers in the same way, adding up bytes instead
 * of computing.
 */
#include "float/inference_session.h"

#include <omp.h>

#include <algorithm>
#include <stdexcept>

#include "float/tensor_ops.h"
#include "int8/quantized_session.h"

namespace kestrova::upscaler {
namespace {

double multiply_adds(const Layer& layer, const std::vector<Shape>& shapes) {
  const auto* conv = std::get_if<ConvolutionLayer>(&layer.parameters);
  if (!conv) return 0;
  const Shape out = shapes[layer.outputs.front()];
  // The cast comes first so that the product is taken in double: a 256x256 output with 64 channels
  // in and out and a 3x3 kernel gives 2,415,919,104, too much for a 32-bit int.
  return static_cast<double>(out.height) * out.width * conv->output_channels * conv->input_channels *
         conv->kernel_size * conv->kernel_size;
}

// Which part of the time split a layer's work belongs to.
Stage stage_of(const Layer& layer) {
  if (std::holds_alternative<ConvolutionLayer>(layer.parameters)) return Stage::convolution;
  if (std::holds_alternative<PixelShuffleLayer>(layer.parameters) ||
      std::holds_alternative<InterpLayer>(layer.parameters) || std::holds_alternative<BinaryOpLayer>(layer.parameters))
    return Stage::shuffle;
  // Everything else lands here, Eltwise and Concat as well as PReLU.
  return Stage::activation;
}

}  // namespace

InferenceSession::InferenceSession(const Network& network, Precision precision)
    : network_(network),
      precision_(precision),
      plan_(make_execution_plan(network, precision)),
      engine_(dnnl::engine::kind::cpu, 0),
      stream_(engine_) {
  for (const Layer& layer : network_.layers) {
    const auto* conv = std::get_if<ConvolutionLayer>(&layer.parameters);
    const auto* prelu = std::get_if<PReLULayer>(&layer.parameters);
    // A null entry is pushed for other layers, so that both vectors can be indexed by layer
    // number.
    convolutions_.push_back(conv ? std::make_unique<ConvolutionKernel>(*conv, precision, engine_) : nullptr);
    prelus_.push_back(prelu ? std::make_unique<PReLUKernel>(*prelu, engine_) : nullptr);
  }
}

// The kernel vectors stay empty here, because run hands over to quantized_ before using them. The
// quantized session is given pool_, which is declared before quantized_ and therefore is built
// earlier and destroyed later.
InferenceSession::InferenceSession(const Network& network, const QuantizedNetwork& quantized)
    : network_(network),
      precision_(Precision::int8),
      plan_(make_execution_plan(network, Precision::fp32)),
      engine_(dnnl::engine::kind::cpu, 0),
      stream_(engine_),
      quantized_(std::make_unique<QuantizedSession>(quantized, pool_)) {}

// Defined here, where QuantizedSession is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
InferenceSession::~InferenceSession() = default;

void InferenceSession::record_times(TimeSplit* split) {
  time_split_ = split;
  if (quantized_) quantized_->record_times(split);
}

const InferenceSession::TileGeometry& InferenceSession::geometry_for(Shape input) {
  // Only height and width form the key, so tiles of one session must agree in their channel count.
  const auto key = std::make_pair(input.height, input.width);
  auto found = geometries_.find(key);
  if (found != geometries_.end()) return found->second;
  auto shapes = infer_shapes(network_, input);
  if (!shapes) throw std::runtime_error(shapes.error());  // the loader checked the network: cannot happen
  TileGeometry geometry{std::move(shapes).value(), {}};
  double total = 0;
  for (const Layer& layer : network_.layers) total += multiply_adds(layer, geometry.shapes);
  double done = 0;
  for (const Layer& layer : network_.layers) {
    done += multiply_adds(layer, geometry.shapes);
    // With two convolutions of 30 and 10 units, the shares are 0.75 and 1.0; layers in between
    // repeat the last value. A network without convolutions reports 1.0 and avoids dividing by
    // zero.
    geometry.work_done.push_back(total > 0 ? done / total : 1.0);
  }
  return geometries_.emplace(key, std::move(geometry)).first->second;
}

Tensor InferenceSession::run(Tensor input, const LayerProgress& progress, const PictureWindow* window) {
  if (quantized_) return quantized_->run(std::move(input), progress, window);
  const TileGeometry& geometry = geometry_for(input.shape());
  std::vector<Tensor> stored(network_.blob_names.size());
  // A copy, because each run counts it down to zero.
  std::vector<int> remaining = plan_.reader_count;
  stored[plan_.storage_of[network_.input_blob]] = std::move(input);

  for (size_t i = 0; i < network_.layers.size(); ++i) {
    const Layer& layer = network_.layers[i];
    // The input tile is already stored, and a Split's outputs are read from its input's storage.
    if (std::holds_alternative<InputLayer>(layer.parameters) || std::holds_alternative<SplitLayer>(layer.parameters))
      continue;
    Tensor output;
    {
      // oneDNN and our own loops run a layer on every thread of the team.
      const StageTimer timer(time_split_, stage_of(layer), omp_get_max_threads());
      output = run_layer(i, geometry.shapes, stored, remaining);
    }
    // Counting down must follow run_layer, which takes a count of 1 to mean that this layer is the
    // last reader. The network's output is kept even when its readers are done, since it is
    // returned at the end.
    for (int blob : layer.inputs) {
      const int storage = plan_.storage_of[blob];
      if (--remaining[storage] == 0 && storage != plan_.storage_of[network_.output_blob])
        pool_.recycle(stored[storage]);
    }
    // Stored after the recycling above, so the new tensor can't be handed back to the pool with
    // the inputs. Each layer that runs is taken to have one output.
    stored[plan_.storage_of[layer.outputs.front()]] = std::move(output);
    if (progress && std::holds_alternative<ConvolutionLayer>(layer.parameters)) progress(geometry.work_done[i]);
  }
  return std::move(stored[plan_.storage_of[network_.output_blob]]);
}

Tensor InferenceSession::run_layer(size_t index, const std::vector<Shape>& shapes, std::vector<Tensor>& stored,
                                   const std::vector<int>& remaining) {
  const Layer& layer = network_.layers[index];
  std::vector<const Tensor*> inputs;
  for (int blob : layer.inputs) inputs.push_back(&stored[plan_.storage_of[blob]]);
  const int output_storage = plan_.storage_of[layer.outputs.front()];
  const ElementType output_type = plan_.type_of[output_storage];
  Tensor& first = stored[plan_.storage_of[layer.inputs.front()]];
  // The first input may become the output when this layer is its last reader.
  const bool first_is_free = remaining[plan_.storage_of[layer.inputs.front()]] == 1 && first.type() == output_type;
  const Shape output_shape = shapes[layer.outputs.front()];
  auto fresh = [&] { return pool_.make_tensor(output_shape, output_type); };

  return std::visit(
      [&](const auto& parameters) -> Tensor {
        using T = std::decay_t<decltype(parameters)>;
        if constexpr (std::is_same_v<T, ConvolutionLayer>) {
          // Needs its own buffer: an output pixel depends on neighbouring input pixels, which
          // writing in place would destroy.
          Tensor out = fresh();
          convolutions_[index]->run(stream_, first, out, pool_);
          return out;
        } else if constexpr (std::is_same_v<T, PReLULayer>) {
          Tensor out = first_is_free ? std::move(first) : fresh();
          // Once moved, first no longer holds the data, so out is passed as both source and
          // destination. The binary case below does the same.
          prelus_[index]->run(stream_, first_is_free ? out : first, out);
          return out;
        } else if constexpr (std::is_same_v<T, PixelShuffleLayer>) {
          Tensor out = fresh();
          pixel_shuffle(first, out, parameters);
          return out;
        } else if constexpr (std::is_same_v<T, InterpLayer>) {
          Tensor out = fresh();
          if (parameters.mode == ResizeMode::nearest)
            resize_nearest(first, out);
          else
            resize_bicubic(first, out);
          return out;
        } else if constexpr (std::is_same_v<T, BinaryOpLayer>) {
          const Tensor& second = *inputs[1];
          Tensor out = first_is_free ? std::move(first) : fresh();
          combine_binary(first_is_free ? out : first, second, out, parameters.operation);
          return out;
        } else if constexpr (std::is_same_v<T, EltwiseLayer>) {
          Tensor out = first_is_free ? std::move(first) : fresh();
          // The pointer still refers to the moved-from tensor, so it is redirected to the one that
          // now holds the data.
          if (first_is_free) inputs[0] = &out;
          combine_eltwise(inputs, out, parameters);
          return out;
        } else if constexpr (std::is_same_v<T, ConcatLayer>) {
          Tensor out = fresh();
          concat_channels(inputs, out);
          return out;
        } else {
          // Reached for Input and Split, which run skips.
          return Tensor();
        }
      },
      layer.parameters);
}

// Simulates a run on a 64x64 tile and divides the peak by its pixel count. Returns 0 when the
// shapes can't be inferred.
double InferenceSession::peak_bytes_per_input_pixel(const Network& network, Precision precision) {
  constexpr int probe = 64;
  const ExecutionPlan plan = make_execution_plan(network, precision);
  auto shapes = infer_shapes(network, Shape{3, probe, probe});
  if (!shapes) return 0;
  // The shape is the blob's own, while the type is looked up under its storage, where the plan
  // keeps it.
  auto bytes = [&](int blob) {
    return static_cast<double>(Tensor::byte_size_of(shapes.value()[blob], plan.type_of[plan.storage_of[blob]]));
  };
  std::vector<int> remaining = plan.reader_count;
  double live = bytes(network.input_blob);
  double peak = live;
  const ElementType compute = precision == Precision::bf16 ? ElementType::bf16 : ElementType::f32;
  for (const Layer& layer : network.layers) {
    if (std::holds_alternative<InputLayer>(layer.parameters) || std::holds_alternative<SplitLayer>(layer.parameters))
      continue;
    // The converted copy of a convolution's input exists only during that layer, so it counts
    // towards the peak but not towards live.
    double converted = 0;
    if (std::holds_alternative<ConvolutionLayer>(layer.parameters)) {
      const int input = layer.inputs.front();
      if (plan.type_of[plan.storage_of[input]] != compute)
        converted = static_cast<double>(Tensor::byte_size_of(shapes.value()[input], compute));
    }
    // The output is added before the inputs are released, since both exist while a layer runs. A
    // layer that reuses its input's buffer is counted the same way, so the estimate errs high
    // there.
    live += bytes(layer.outputs.front());
    peak = std::max(peak, live + converted);
    for (int blob : layer.inputs) {
      const int storage = plan.storage_of[blob];
      if (--remaining[storage] == 0 && storage != plan.storage_of[network.output_blob]) live -= bytes(storage);
    }
  }
  // Example in bf16: a 3-channel f32 input takes 12 bytes per pixel, a 64-channel bf16 output 128
  // and the converted input 6, so the first convolution peaks at 146.
  return peak / (probe * probe);
}

}  // namespace kestrova::upscaler
