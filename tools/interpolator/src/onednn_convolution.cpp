/*
 * Runs one layer by looking up or building the primitive that fits the blobs, fetching the weights
 * in the layout that primitive chose, and executing on memories that wrap the blobs' own data. The
 * tail's additions become oneDNN post-ops, fixed when the primitive is built, so the arguments
 * gathered in run must match them. The bias is copied in the constructor, but the weights are read
 * from the geometry at run time, so the geometry must outlive the kernel.
 */
#include "onednn_convolution.h"

#include <cstring>

#include "shape_inference.h"

namespace kestrova::interpolator {

using dnnl::memory;

namespace {

// Everything but f32 maps to bf16, so a further element type would need its own case here.
memory::data_type onednn_type(ElementType type) {
  return type == ElementType::f32 ? memory::data_type::f32 : memory::data_type::bf16;
}

// oneDNN applies post-ops in the order they are appended, and run addresses the residual by its
// position: index 1 after an activation, index 0 without one. Changing the order here means
// changing that index too.
dnnl::primitive_attr tail_attributes(const KernelGeometry& g, const FusedTail& tail, const memory::desc& destination,
                                     ElementType residual_type) {
  dnnl::post_ops post_ops;
  if (g.activation != Activation::none) {
    // A slope of 0 makes the leaky ReLU a plain one.
    const float slope = g.activation == Activation::leaky_relu ? g.activation_slope : 0.0f;
    post_ops.append_eltwise(1.0f, dnnl::algorithm::eltwise_relu, slope, 0.0f);
  }
  if (tail.adds_residual) {
    // The residual borrows the destination's dimensions and layout and differs in element type
    // alone, so its blob must have the output's shape.
    memory::desc residual = destination;
    residual.data.data_type = static_cast<dnnl_data_type_t>(onednn_type(residual_type));
    post_ops.append_binary(dnnl::algorithm::binary_add, residual);
  }
  // This tests whether a slope is present, not its value, so a slope of 0 still appends a ReLU.
  if (tail.relu_slope) post_ops.append_eltwise(1.0f, dnnl::algorithm::eltwise_relu, *tail.relu_slope, 0.0f);
  dnnl::primitive_attr attributes;
  attributes.set_post_ops(post_ops);
  return attributes;
}

}  // namespace

memory::desc channels_last_desc(Shape shape, ElementType type) {
  return memory::desc({1, shape.channels, shape.height, shape.width}, onednn_type(type), memory::format_tag::nhwc);
}

ConvolutionKernel::ConvolutionKernel(const KernelGeometry& geometry, bool transposed, ElementType compute,
                                     FusedTail tail, const dnnl::engine& engine)
    : geometry_(geometry), transposed_(transposed), compute_(compute), tail_(tail), engine_(engine) {
  if (!geometry_.bias.empty()) {
    bias_ = memory(memory::desc({geometry_.output_channels}, memory::data_type::f32, memory::format_tag::a), engine_);
    // The length comes from the bias vector while the buffer holds output_channels floats, so the
    // two must agree.
    std::memcpy(bias_.get_data_handle(), geometry_.bias.data(), geometry_.bias.size() * sizeof(float));
  }
}

ConvolutionKernel::Prepared& ConvolutionKernel::prepare(Shape input, ElementType destination_type,
                                                        ElementType residual_type) {
  // Channels, compute type and tail are fixed for the kernel, so the key needs just what can
  // differ between runs.
  const auto key = std::make_tuple(input.height, input.width, destination_type, residual_type);
  auto found = prepared_.find(key);
  if (found != prepared_.end()) return found->second;

  const KernelGeometry& g = geometry_;
  const Shape output = convolved_shape(g, input, transposed_);
  const memory::desc source = channels_last_desc(input, compute_);
  // The "any" tag leaves the weights' layout to oneDNN, which reports its choice through
  // weights_desc; source and destination are pinned to channels-last so that blobs can be passed
  // without a reorder.
  const memory::desc weights({g.output_channels, g.input_channels, g.kernel_height, g.kernel_width},
                             onednn_type(compute_), memory::format_tag::any);
  const memory::desc bias = g.bias.empty() ? memory::desc() : bias_.get_desc();
  const memory::desc destination = channels_last_desc(output, destination_type);
  const memory::dims strides{g.stride_y, g.stride_x};
  // oneDNN counts dilation from 0: a dense kernel, 1 here, becomes 0, and 2 becomes 1.
  const memory::dims dilations{g.dilation_y - 1, g.dilation_x - 1};
  const memory::dims pad_begin{g.pad_top, g.pad_left}, pad_end{g.pad_bottom, g.pad_right};
  const dnnl::primitive_attr attributes = tail_attributes(g, tail_, destination, residual_type);

  Prepared prepared;
  if (transposed_) {
    dnnl::deconvolution_forward::desc desc(dnnl::prop_kind::forward_inference, dnnl::algorithm::deconvolution_direct,
                                           source, weights, bias, destination, strides, dilations, pad_begin, pad_end);
    dnnl::deconvolution_forward::primitive_desc primitive_desc(desc, attributes, engine_);
    prepared = {dnnl::deconvolution_forward(primitive_desc), primitive_desc.weights_desc(),
                primitive_desc.impl_info_str()};
  } else {
    dnnl::convolution_forward::desc desc(dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct,
                                         source, weights, bias, destination, strides, dilations, pad_begin, pad_end);
    dnnl::convolution_forward::primitive_desc primitive_desc(desc, attributes, engine_);
    prepared = {dnnl::convolution_forward(primitive_desc), primitive_desc.weights_desc(),
                primitive_desc.impl_info_str()};
  }
  // Map entries stay where they are when others are added, so the returned reference remains
  // valid.
  return prepared_.emplace(key, std::move(prepared)).first->second;
}

// One layout is kept at a time. Sizes whose primitives want different layouts replace each other's
// weights, with a new reorder at each switch.
const memory& ConvolutionKernel::weights_for(const memory::desc& desc) {
  if (reordered_weights_ && reordered_weights_.get_desc() == desc) return reordered_weights_;
  const KernelGeometry& g = geometry_;
  const memory::desc plain({g.output_channels, g.input_channels, g.kernel_height, g.kernel_width},
                           memory::data_type::f32, memory::format_tag::oihw);
  // The cast is needed because the memory takes a non-const pointer; the reorder only reads from
  // it. The same reorder converts the floats to bf16 when the primitive asks for that.
  memory source(plain, engine_, const_cast<float*>(g.weights.data()));
  reordered_weights_ = memory(desc, engine_);
  dnnl::stream stream(engine_);
  dnnl::reorder(source, reordered_weights_).execute(stream, source, reordered_weights_);
  stream.wait();
  return reordered_weights_;
}

void ConvolutionKernel::run(dnnl::stream& stream, const Blob& source, const Blob* residual, const Blob& destination) {
  // Without a residual, f32 merely completes the key.
  const ElementType residual_type = residual ? residual->type : ElementType::f32;
  Prepared& prepared = prepare(source.shape, destination.type, residual_type);
  const memory& weights = weights_for(prepared.weights_desc);
  memory src(channels_last_desc(source.shape, source.type), engine_, source.data);
  memory dst(channels_last_desc(destination.shape, destination.type), engine_, destination.data);
  std::unordered_map<int, memory> arguments{{DNNL_ARG_SRC, src}, {DNNL_ARG_WEIGHTS, weights}, {DNNL_ARG_DST, dst}};
  if (!geometry_.bias.empty()) arguments.emplace(DNNL_ARG_BIAS, bias_);
  if (residual) {
    // The binary post-op's index counts the activation before it, when there is one.
    const int index = geometry_.activation != Activation::none ? 1 : 0;
    arguments.emplace(DNNL_ARG_ATTR_MULTIPLE_POST_OP(index) | DNNL_ARG_SRC_1,
                      memory(channels_last_desc(residual->shape, residual->type), engine_, residual->data));
  }
  prepared.primitive.execute(stream, arguments);
  // The memories point into the callers' blobs, so the work must be finished before returning.
  stream.wait();
}

std::string ConvolutionKernel::implementation(Shape input, ElementType destination_type, ElementType residual_type) {
  return prepare(input, destination_type, residual_type).implementation;
}

}  // namespace kestrova::interpolator
