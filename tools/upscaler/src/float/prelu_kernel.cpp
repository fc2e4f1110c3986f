/*
 * Runs a PReLU layer through oneDNN. A call to run gets a primitive and its slopes from prepare,
 * which builds them once per shape and element type, then wraps the tensors' buffers and executes.
 * The layer is held by reference and must outlive the kernel.
 */
#include "float/prelu_kernel.h"

#include <cstring>

#include "float/convolution_kernel.h"
#include "model/float_formats.h"

namespace kestrova::upscaler {

using dnnl::memory;

PReLUKernel::Prepared& PReLUKernel::prepare(Shape shape, ElementType type) {
  const auto key = std::make_tuple(shape.channels, shape.height, shape.width, type);
  auto found = prepared_.find(key);
  if (found != prepared_.end()) return found->second;

  const memory::desc data = channels_last_desc(shape, type);
  const int slope_count = static_cast<int>(layer_.slopes.size());
  // The explicit nhwc tag keeps the slopes in plain order, which the direct copies below rely on.
  // A count of 1 applies one slope to all channels; otherwise there must be one per channel.
  const memory::desc slopes_desc({1, slope_count, 1, 1}, onednn_type(type), memory::format_tag::nhwc);
  dnnl::prelu_forward::primitive_desc primitive_desc(
      dnnl::prelu_forward::desc(dnnl::prop_kind::forward_inference, data, slopes_desc), engine_);
  memory slopes(primitive_desc.weights_desc(), engine_);
  if (type == ElementType::f32) {
    std::memcpy(slopes.get_data_handle(), layer_.slopes.data(), layer_.slopes.size() * sizeof(float));
  } else {
    // The slopes must be in the data's type, so each is stored as a 16-bit bfloat16 pattern.
    auto* out = static_cast<std::uint16_t*>(slopes.get_data_handle());
    for (size_t i = 0; i < layer_.slopes.size(); ++i) out[i] = float_to_bfloat16(layer_.slopes[i]);
  }
  return prepared_.emplace(key, Prepared{dnnl::prelu_forward(primitive_desc), slopes}).first->second;
}

void PReLUKernel::run(dnnl::stream& stream, const Tensor& source, Tensor& destination) {
  Prepared& prepared = prepare(source.shape(), source.type());
  memory src(channels_last_desc(source.shape(), source.type()), engine_, source.data());
  memory dst(channels_last_desc(destination.shape(), destination.type()), engine_, destination.data());
  prepared.primitive.execute(stream, {{DNNL_ARG_SRC, src}, {DNNL_ARG_WEIGHTS, prepared.slopes}, {DNNL_ARG_DST, dst}});
  // The work must be finished on return, because the caller may reuse or recycle the source right
  // away.
  stream.wait();
}

}  // namespace kestrova::upscaler
