/*
 * Measures how fast oneDNN runs a network's convolutions by themselves and counts the arithmetic
 * they need. Shape inference yields one input shape per convolution, in layer order, and both the
 * count and the timing walk the layers in that order to pair the two again. The timing prepares a
 * primitive, weights and bias for each convolution first, then executes them in sequence over two
 * shared activation buffers, so that preparation stays outside the clock.
 */
#include "convolution_chain.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <oneapi/dnnl/dnnl.hpp>
#include <stdexcept>
#include <vector>

namespace kestrova::upscaler::bench {

using dnnl::memory;

namespace {

memory::data_type activation_type(Precision precision) {
  switch (precision) {
    case Precision::fp32:
      return memory::data_type::f32;
    case Precision::bf16:
      return memory::data_type::bf16;
    case Precision::int8:
      return memory::data_type::u8;
  }
  return memory::data_type::f32;
}

// The shape each convolution reads (the dense networks' later convolutions work on enlarged
// pictures).
std::vector<Shape> convolution_inputs(const Network& network, int width, int height) {
  // Inference starts from a three-channel picture, and its result is indexed by the ids that
  // layers list as their inputs.
  auto shapes = infer_shapes(network, Shape{3, height, width});
  if (!shapes) throw std::runtime_error(shapes.error());
  std::vector<Shape> inputs;
  for (const Layer& layer : network.layers) {
    if (std::holds_alternative<ConvolutionLayer>(layer.parameters))
      inputs.push_back(shapes.value()[layer.inputs.front()]);
  }
  return inputs;
}

}  // namespace

double convolution_multiply_adds(const Network& network, int width, int height) {
  const auto inputs = convolution_inputs(network, width, height);
  double total = 0;
  size_t next = 0;
  for (const Layer& layer : network.layers) {
    if (const auto* conv = std::get_if<ConvolutionLayer>(&layer.parameters)) {
      const Shape in = inputs[next++];
      // The cast comes first so that the whole product is computed in double. A 3x3 convolution
      // from 64 to 64 channels at 640x480 needs 307200 * 64 * 64 * 9, about 11.3 billion, which a
      // 32-bit int cannot hold.
      total += static_cast<double>(in.width) * in.height * conv->input_channels * conv->output_channels *
               conv->kernel_size * conv->kernel_size;
    }
  }
  return total;
}

double time_convolution_chain(const Network& network, Precision precision, int width, int height, int repeats) {
  dnnl::engine engine(dnnl::engine::kind::cpu, 0);
  dnnl::stream stream(engine);
  const auto type = activation_type(precision);
  const bool int8 = precision == Precision::int8;

  struct Step {
    dnnl::convolution_forward primitive;
    memory source, weights, bias, destination;
  };
  std::vector<Step> steps;
  const auto inputs = convolution_inputs(network, width, height);
  size_t activation_bytes = 0;
  size_t next = 0;
  for (const Layer& layer : network.layers) {
    if (const auto* conv = std::get_if<ConvolutionLayer>(&layer.parameters)) {
      const Shape in = inputs[next++];
      // Sized for the largest activation on either side of a convolution, at 4 bytes per value.
      // That fits f32 exactly and leaves room to spare for bf16 and u8.
      activation_bytes =
          std::max(activation_bytes, static_cast<size_t>(std::max(conv->input_channels, conv->output_channels)) *
                                         in.width * in.height * 4);
    }
  }
  // The steps keep raw pointers into these two vectors, so neither may be resized before the last
  // run ends.
  std::vector<std::byte> ping(activation_bytes), pong(activation_bytes);
  bool into_pong = true;
  next = 0;
  for (const Layer& layer : network.layers) {
    const auto* conv = std::get_if<ConvolutionLayer>(&layer.parameters);
    if (!conv) continue;
    const int k = conv->kernel_size;
    const Shape shape = inputs[next++];
    memory::desc source({1, conv->input_channels, shape.height, shape.width}, type, memory::format_tag::nhwc);
    memory::desc destination({1, conv->output_channels, shape.height, shape.width}, type, memory::format_tag::nhwc);
    memory::desc weights({conv->output_channels, conv->input_channels, k, k}, int8 ? memory::data_type::s8 : type,
                         memory::format_tag::any);
    memory::desc bias({conv->output_channels}, memory::data_type::f32, memory::format_tag::a);
    dnnl::primitive_attr attributes;
    // Mask 1 << 1 selects dimension 1, the channels, so oneDNN expects one scale per output
    // channel.
    if (int8)
      attributes.set_output_scales(1 << 1, std::vector<float>(static_cast<size_t>(conv->output_channels), 1e-3f));
    // Stride 1 with k / 2 padding keeps width and height for odd kernels: k = 3 pads 1 on each
    // side, and 480 rows stay 480.
    dnnl::convolution_forward::primitive_desc pd(
        dnnl::convolution_forward::desc(dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct, source,
                                        weights, bias, destination, {1, 1}, {k / 2, k / 2}, {k / 2, k / 2}),
        attributes, engine);
    // The weights were described with format_tag::any, so their layout, and hence their size, is
    // known only from the primitive descriptor.
    memory reordered(pd.weights_desc(), engine);
    if (int8) {
      std::memset(reordered.get_data_handle(), 1,
                  pd.weights_desc().get_size());  // the speed does not depend on the values
    } else {
      memory plain(
          {{conv->output_channels, conv->input_channels, k, k}, memory::data_type::f32, memory::format_tag::oihw},
          engine, const_cast<float*>(conv->weights.data()));
      dnnl::reorder(plain, reordered).execute(stream, plain, reordered);
    }
    memory bias_memory(bias, engine);
    std::memset(bias_memory.get_data_handle(), 0, bias.get_size());
    // Each step reads the buffer the previous one wrote. Layers between convolutions are skipped,
    // so those bytes are simply reinterpreted under the next shape.
    std::byte* in = into_pong ? ping.data() : pong.data();
    std::byte* out = into_pong ? pong.data() : ping.data();
    steps.push_back({dnnl::convolution_forward(pd), memory(source, engine, in), reordered, bias_memory,
                     memory(destination, engine, out)});
    into_pong = !into_pong;
  }
  // Finishes the weight reorders before the clock starts.
  stream.wait();

  double best = 1e30;
  // Makes repeats + 1 passes, so repeats = 1 still gives one timed pass after the warm-up; with 0
  // the result stays 1e30.
  for (int run = 0; run <= repeats; ++run) {
    const auto started = std::chrono::steady_clock::now();
    for (Step& step : steps)
      step.primitive.execute(stream, {{DNNL_ARG_SRC, step.source},
                                      {DNNL_ARG_WEIGHTS, step.weights},
                                      {DNNL_ARG_BIAS, step.bias},
                                      {DNNL_ARG_DST, step.destination}});
    stream.wait();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (run > 0) best = std::min(best, seconds);  // run 0 warms caches and page tables
  }
  return best;
}

}  // namespace kestrova::upscaler::bench
