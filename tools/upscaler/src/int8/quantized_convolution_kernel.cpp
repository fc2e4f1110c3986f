/*
 * Runs one int8 convolution through oneDNN, giving raw int32 sums for a stripe of rows. prepare
 * builds the primitives for a stripe size and changes the object's caches; run only looks them up,
 * so each width and row count must be prepared before it is run. Without VNNI the weights are
 * split into two halves, and a second pass adds its sums to those of the first.
 */
#include "int8/quantized_convolution_kernel.h"

#include <algorithm>
#include <stdexcept>

#include "float/precision.h"

namespace kestrova::upscaler {
namespace {

constexpr int kHalfWeight = 64;  // the largest magnitude of a half: 255 x 64 x 2 fits 16 bits

// The weights as two halves, each within -64..64, that add up to them.
std::vector<std::vector<std::int8_t>> split_weights(const std::vector<std::int8_t>& weights) {
  std::vector<std::vector<std::int8_t>> halves(2);
  for (const std::int8_t w : weights) {
    // 127 splits into 63 and 64, and -128 into -64 and -64. Unsplit, two products could reach 255
    // x 127 x 2 = 64770, past the 32767 that 16 signed bits hold.
    const int low = std::clamp(static_cast<int>(w), -kHalfWeight, kHalfWeight - 1);
    halves[0].push_back(static_cast<std::int8_t>(low));
    halves[1].push_back(static_cast<std::int8_t>(w - low));
  }
  return halves;
}

}  // namespace

using dnnl::memory;

QuantizedConvolutionKernel::QuantizedConvolutionKernel(const QuantizedConvolution& layer, const dnnl::engine& engine)
    : layer_(layer), engine_(engine) {
  const int k = layer.kernel_size;
  const memory::desc plain({layer.output_channels, layer.input_channels, k, k}, memory::data_type::s8,
                           memory::format_tag::oihw);
  if (vnni_available()) {
    // oneDNN does not copy the buffer it is handed, so the layer's weights must stay in place.
    // They are only read here, as the source of a reorder; the cast is there because the memory
    // constructor takes a non-const pointer.
    plain_weights_.emplace_back(plain, engine_, const_cast<std::int8_t*>(layer.weights.data()));
    return;
  }
  // The halves are kept in a member because the oneDNN memories point into them.
  halves_ = split_weights(layer.weights);
  for (auto& half : halves_) plain_weights_.emplace_back(plain, engine_, half.data());
}

memory QuantizedConvolutionKernel::weights_for(size_t half, const memory::desc& desc) {
  // Stripe sizes that want the same layout share one reordered copy. The half is part of the key
  // because both halves can have the same layout with different values.
  for (const auto& [known_half, known, weights] : reordered_weights_) {
    if (known_half == half && known == desc) return weights;
  }
  memory weights(desc, engine_);
  dnnl::stream stream(engine_);
  dnnl::reorder(plain_weights_[half], weights).execute(stream, plain_weights_[half], weights);
  stream.wait();
  reordered_weights_.emplace_back(half, desc, weights);
  return weights;
}

void QuantizedConvolutionKernel::prepare(int width, int rows) {
  const auto key = std::make_pair(width, rows);
  if (prepared_.contains(key)) return;
  const int k = layer_.kernel_size;
  const int pad = k / 2;
  // The padding is in the activation itself: the stripe reads its rows with their borders.
  memory::desc source({1, layer_.input_channels, rows + 2 * pad, width + 2 * pad}, memory::data_type::u8,
                      memory::format_tag::nhwc);
  // `any` lets oneDNN choose the layout it computes fastest with, which weights_for then produces.
  memory::desc weights({layer_.output_channels, layer_.input_channels, k, k}, memory::data_type::s8,
                       memory::format_tag::any);
  memory::desc destination({1, layer_.output_channels, rows, width}, memory::data_type::s32, memory::format_tag::nhwc);
  // No padding is asked for, as the source already includes it: for a 3 x 3 kernel, 6 x 102 source
  // pixels give 4 x 100 sums.
  dnnl::convolution_forward::desc desc(dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct, source,
                                       weights, destination, {1, 1}, {0, 0}, {0, 0});
  Prepared prepared;
  for (size_t half = 0; half < plain_weights_.size(); ++half) {
    dnnl::primitive_attr attributes;
    attributes.set_scratchpad_mode(dnnl::scratchpad_mode::user);
    // The second half adds to the destination instead of overwriting it.
    if (half > 0) {
      dnnl::post_ops add_to_sums;
      add_to_sums.append_sum(1.0f);
      attributes.set_post_ops(add_to_sums);
    }
    dnnl::convolution_forward::primitive_desc primitive_desc(desc, attributes, engine_);
    // The largest need so far, so the value can grow with each newly prepared size; read it after
    // the last prepare.
    scratchpad_size_ = std::max(scratchpad_size_, primitive_desc.scratchpad_desc().get_size());
    if (half == 0) {
      prepared.scratchpad = primitive_desc.scratchpad_desc();
      prepared.implementation = primitive_desc.impl_info_str();
    }
    prepared.passes.push_back(
        {dnnl::convolution_forward(primitive_desc), weights_for(half, primitive_desc.weights_desc())});
  }
  prepared_.emplace(key, std::move(prepared));
}

void QuantizedConvolutionKernel::run(dnnl::stream& stream, const PaddedActivation& input, RowRange rows,
                                     std::int32_t* sums, void* scratchpad) const {
  auto found = prepared_.find(std::make_pair(input.width, rows.count));
  if (found == prepared_.end()) throw std::logic_error("int8 convolution stripe run before it was prepared");
  const int pad = layer_.kernel_size / 2;
  // The source's row stride is worked out from this pad, so another border would shift every row
  // after the first.
  if (input.pad != pad) throw std::logic_error("int8 convolution given an activation with the wrong border");
  // row() points at pixel 0, so stepping back `pad` pixels reaches the left border, where the
  // source begins.
  memory src({{1, layer_.input_channels, rows.count + 2 * pad, input.width + 2 * pad},
              memory::data_type::u8,
              memory::format_tag::nhwc},
             engine_, input.row(rows.first - pad) - static_cast<size_t>(pad) * input.channels);
  memory dst({{1, layer_.output_channels, rows.count, input.width}, memory::data_type::s32, memory::format_tag::nhwc},
             engine_, sums);
  memory pad_memory(found->second.scratchpad, engine_, scratchpad);
  // The order matters: the first pass overwrites whatever the buffer held, and a later one adds to
  // it.
  for (const Pass& pass : found->second.passes) {
    pass.primitive.execute(stream, {{DNNL_ARG_SRC, src},
                                    {DNNL_ARG_WEIGHTS, pass.weights},
                                    {DNNL_ARG_DST, dst},
                                    {DNNL_ARG_SCRATCHPAD, pad_memory}});
  }
  // The caller reads the sums as soon as this returns, so the work must be finished by then.
  stream.wait();
}

std::string QuantizedConvolutionKernel::implementation(int width, int rows) const {
  auto found = prepared_.find(std::make_pair(width, rows));
  // Empty for a stripe size that was not prepared.
  return found == prepared_.end() ? std::string() : found->second.implementation;
}

}  // namespace kestrova::upscaler
