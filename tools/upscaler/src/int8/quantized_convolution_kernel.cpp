#include "int8/quantized_convolution_kernel.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kestrova::upscaler {

using dnnl::memory;

QuantizedConvolutionKernel::QuantizedConvolutionKernel(const QuantizedConvolution& layer, const dnnl::engine& engine)
    : layer_(layer), engine_(engine) {
  const int k = layer.kernel_size;
  plain_weights_ =
      memory({{layer.output_channels, layer.input_channels, k, k}, memory::data_type::s8, memory::format_tag::oihw},
             engine_, const_cast<std::int8_t*>(layer.weights.data()));
  bias_ = memory({{layer.output_channels}, memory::data_type::f32, memory::format_tag::a}, engine_);
  auto* bias = static_cast<float*>(bias_.get_data_handle());
  for (int o = 0; o < layer.output_channels; ++o) {
    output_scales_.push_back(layer.input.scale * layer.weight_scales[o]);
    bias[o] = layer.bias[o] / output_scales_.back();
  }
  zero_point_ = memory({{1}, memory::data_type::s32, memory::format_tag::a}, engine_);
  *static_cast<std::int32_t*>(zero_point_.get_data_handle()) = layer.input.zero_point;
}

QuantizedConvolutionKernel::Geometry QuantizedConvolutionKernel::geometry(int height, RowRange rows) const {
  const int pad = layer_.kernel_size / 2;
  const int pad_top = std::max(0, pad - rows.first);
  const int pad_bottom = std::max(0, rows.first + rows.count + pad - height);
  return {pad_top, pad_bottom, rows.first - pad + pad_top, rows.count + 2 * pad - pad_top - pad_bottom};
}

QuantizedConvolutionKernel::Key QuantizedConvolutionKernel::key(int height, int width, RowRange rows) const {
  const Geometry g = geometry(height, rows);
  return {width, rows.count, g.pad_top, g.pad_bottom};
}

memory QuantizedConvolutionKernel::weights_for(const memory::desc& desc) {
  for (const auto& [known, weights] : reordered_weights_) {
    if (known == desc) return weights;
  }
  memory weights(desc, engine_);
  dnnl::stream stream(engine_);
  dnnl::reorder(plain_weights_, weights).execute(stream, plain_weights_, weights);
  stream.wait();
  reordered_weights_.emplace_back(desc, weights);
  return reordered_weights_.back().second;
}

void QuantizedConvolutionKernel::prepare(int height, int width, RowRange rows) {
  const Key found = key(height, width, rows);
  if (prepared_.contains(found)) return;
  const Geometry g = geometry(height, rows);
  const int k = layer_.kernel_size;
  const int pad = k / 2;
  memory::desc source({1, layer_.input_channels, g.input_rows, width}, memory::data_type::u8, memory::format_tag::nhwc);
  memory::desc weights({layer_.output_channels, layer_.input_channels, k, k}, memory::data_type::s8,
                       memory::format_tag::any);
  memory::desc destination({1, layer_.output_channels, rows.count, width}, memory::data_type::f32,
                           memory::format_tag::nhwc);
  dnnl::convolution_forward::desc desc(dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct, source,
                                       weights, bias_.get_desc(), destination, {1, 1}, {g.pad_top, pad},
                                       {g.pad_bottom, pad});
  dnnl::primitive_attr attributes;
  attributes.set_output_scales(1 << 1, output_scales_);
  if (layer_.input.zero_point != 0) attributes.set_zero_points(DNNL_ARG_SRC, 0, {DNNL_RUNTIME_S32_VAL});
  attributes.set_scratchpad_mode(dnnl::scratchpad_mode::user);
  dnnl::convolution_forward::primitive_desc primitive_desc(desc, attributes, engine_);
  scratchpad_size_ = std::max(scratchpad_size_, primitive_desc.scratchpad_desc().get_size());
  prepared_.emplace(found,
                    Prepared{dnnl::convolution_forward(primitive_desc), weights_for(primitive_desc.weights_desc()),
                             primitive_desc.scratchpad_desc(), primitive_desc.impl_info_str()});
}

void QuantizedConvolutionKernel::run(dnnl::stream& stream, const std::uint8_t* source, int height, int width,
                                     RowRange rows, float* destination, void* scratchpad) const {
  auto found = prepared_.find(key(height, width, rows));
  if (found == prepared_.end()) throw std::logic_error("int8 convolution stripe run before it was prepared");
  const Geometry g = geometry(height, rows);
  const size_t row_bytes = static_cast<size_t>(width) * layer_.input_channels;
  memory src({{1, layer_.input_channels, g.input_rows, width}, memory::data_type::u8, memory::format_tag::nhwc},
             engine_, const_cast<std::uint8_t*>(source + static_cast<size_t>(g.input_first) * row_bytes));
  memory dst({{1, layer_.output_channels, rows.count, width}, memory::data_type::f32, memory::format_tag::nhwc},
             engine_, destination);
  memory pad(found->second.scratchpad, engine_, scratchpad);
  std::unordered_map<int, memory> arguments{{DNNL_ARG_SRC, src},
                                            {DNNL_ARG_WEIGHTS, found->second.weights},
                                            {DNNL_ARG_BIAS, bias_},
                                            {DNNL_ARG_DST, dst},
                                            {DNNL_ARG_SCRATCHPAD, pad}};
  if (layer_.input.zero_point != 0) arguments.emplace(DNNL_ARG_ATTR_ZERO_POINTS | DNNL_ARG_SRC, zero_point_);
  found->second.primitive.execute(stream, arguments);
  stream.wait();
}

std::string QuantizedConvolutionKernel::implementation(int height, int width, RowRange rows) const {
  auto found = prepared_.find(key(height, width, rows));
  return found == prepared_.end() ? std::string() : found->second.implementation;
}

}  // namespace kestrova::upscaler
