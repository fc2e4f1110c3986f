/*
 * Runs a convolution layer through oneDNN. A call to run fetches the primitive for the tile size
 * and destination type from prepare, gets the weights in that primitive's layout from weights_for,
 * converts the source when its type differs from the compute type, then executes and waits.
 * Primitives stay in a map as long as the kernel lives, while one reordered copy of the weights
 * serves them all. The layer is held by reference and its weights are read during runs, so it must
 * outlive the kernel.
 */
#include "float/convolution_kernel.h"

#include <cstring>

namespace kestrova::upscaler {

using dnnl::memory;

memory::data_type onednn_type(ElementType type) {
  switch (type) {
    case ElementType::f32:
      return memory::data_type::f32;
    case ElementType::bf16:
      return memory::data_type::bf16;
    case ElementType::u8:
      return memory::data_type::u8;
  }
  // An element type not listed above is described as f32.
  return memory::data_type::f32;
}

memory::desc channels_last_desc(Shape shape, ElementType type) {
  // oneDNN takes dimensions in the order batch, channels, height, width whatever the layout; the
  // nhwc tag is what says that channels vary fastest in memory.
  return memory::desc({1, shape.channels, shape.height, shape.width}, onednn_type(type), memory::format_tag::nhwc);
}

// The bias stays f32 even when the convolution computes in bf16. Its buffer has room for
// output_channels floats, so the layer must not carry more bias values than that.
ConvolutionKernel::ConvolutionKernel(const ConvolutionLayer& layer, Precision precision, const dnnl::engine& engine)
    : layer_(layer),
      engine_(engine),
      compute_type_(precision == Precision::bf16 ? memory::data_type::bf16 : memory::data_type::f32) {
  if (!layer_.bias.empty()) {
    bias_ = memory(memory::desc({layer_.output_channels}, memory::data_type::f32, memory::format_tag::a), engine_);
    std::memcpy(bias_.get_data_handle(), layer_.bias.data(), layer_.bias.size() * sizeof(float));
  }
}

ConvolutionKernel::Prepared& ConvolutionKernel::prepare(int height, int width, ElementType destination_type) {
  // The source type isn't in the key because run converts the source to the compute type first.
  // References to map entries survive later insertions, so the returned one stays usable.
  const auto key = std::make_tuple(height, width, destination_type);
  auto found = prepared_.find(key);
  if (found != prepared_.end()) return found->second;

  const int k = layer_.kernel_size;
  // For an odd kernel this keeps the tile size: k = 3 gives pad 1, and height + 2 - 3 + 1 =
  // height, as the destination descriptor requires.
  const int pad = k / 2;
  memory::desc source({1, layer_.input_channels, height, width}, compute_type_, memory::format_tag::nhwc);
  // The tag any leaves the weight layout to oneDNN, so the plain weights can't be passed directly;
  // weights_for reorders them to the weights_desc kept below.
  memory::desc weights({layer_.output_channels, layer_.input_channels, k, k}, compute_type_, memory::format_tag::any);
  memory::desc bias = layer_.bias.empty() ? memory::desc() : bias_.get_desc();
  memory::desc destination = channels_last_desc({layer_.output_channels, height, width}, destination_type);
  dnnl::convolution_forward::desc desc(dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct, source,
                                       weights, bias, destination, {1, 1}, {pad, pad}, {pad, pad});
  dnnl::primitive_attr attributes;
  if (layer_.activation != Activation::none) {
    dnnl::post_ops post_ops;
    // Plain ReLU is the leaky form with slope 0: with slope 0.1 an output of -2 becomes -0.2, with
    // slope 0 it becomes 0.
    const float slope = layer_.activation == Activation::leaky_relu ? layer_.activation_slope : 0.0f;
    post_ops.append_eltwise(1.0f, dnnl::algorithm::eltwise_relu, slope, 0.0f);
    attributes.set_post_ops(post_ops);
  }
  dnnl::convolution_forward::primitive_desc primitive_desc(desc, attributes, engine_);
  Prepared prepared{dnnl::convolution_forward(primitive_desc), primitive_desc.weights_desc(),
                    primitive_desc.impl_info_str()};
  return prepared_.emplace(key, std::move(prepared)).first->second;
}

// Holds one layout at a time. A descriptor that differs from the current one replaces the copy,
// which also changes what earlier returned references see.
const memory& ConvolutionKernel::weights_for(const memory::desc& desc) {
  if (reordered_weights_ && reordered_weights_.get_desc() == desc) return reordered_weights_;
  const int k = layer_.kernel_size;
  memory::desc plain({layer_.output_channels, layer_.input_channels, k, k}, memory::data_type::f32,
                     memory::format_tag::oihw);
  // oneDNN wants a non-const pointer, but the reorder only reads through it.
  memory source(plain, engine_, const_cast<float*>(layer_.weights.data()));
  reordered_weights_ = memory(desc, engine_);
  dnnl::stream stream(engine_);
  dnnl::reorder(source, reordered_weights_).execute(stream, source, reordered_weights_);
  stream.wait();
  return reordered_weights_;
}

void ConvolutionKernel::run(dnnl::stream& stream, const Tensor& source, Tensor& destination, BufferPool& pool) {
  const Shape in = source.shape();
  Prepared& prepared = prepare(in.height, in.width, destination.type());
  const memory& weights = weights_for(prepared.weights_desc);

  const ElementType compute = compute_type_ == memory::data_type::f32 ? ElementType::f32 : ElementType::bf16;
  Tensor converted;
  const Tensor* input = &source;
  // The conversion and the convolution go to the same stream, so the single wait below covers
  // both.
  if (source.type() != compute) {
    converted = pool.make_tensor(in, compute);
    memory from(channels_last_desc(in, source.type()), engine_, source.data());
    memory to(channels_last_desc(in, compute), engine_, converted.data());
    dnnl::reorder(from, to).execute(stream, from, to);
    input = &converted;
  }
  memory src(channels_last_desc(in, compute), engine_, input->data());
  memory dst(channels_last_desc(destination.shape(), destination.type()), engine_, destination.data());
  std::unordered_map<int, memory> arguments{{DNNL_ARG_SRC, src}, {DNNL_ARG_WEIGHTS, weights}, {DNNL_ARG_DST, dst}};
  if (!layer_.bias.empty()) arguments.emplace(DNNL_ARG_BIAS, bias_);
  prepared.primitive.execute(stream, arguments);
  // Must come before recycle: until the stream is done, the convolution may still be reading the
  // converted buffer.
  stream.wait();
  pool.recycle(converted);
}

std::string ConvolutionKernel::implementation(int height, int width, ElementType destination_type) {
  return prepare(height, width, destination_type).implementation;
}

}  // namespace kestrova::upscaler
