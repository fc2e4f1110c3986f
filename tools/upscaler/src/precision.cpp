/*
 * Chooses the number format the network runs in from the user's wish, the processor and the model.
 * The processor is judged by asking oneDNN which convolution it would use.
 */
#include "precision.h"

#include <algorithm>
#include <oneapi/dnnl/dnnl.hpp>
#include <string_view>

namespace kestrova::upscaler {

const char* precision_name(Precision precision) { return precision == Precision::fp32 ? "fp32" : "bf16"; }

Result<PrecisionChoice> parse_precision_choice(const std::string& text) {
  if (text == "auto") return PrecisionChoice::automatic;
  if (text == "fp32") return PrecisionChoice::fp32;
  if (text == "bf16") return PrecisionChoice::bf16;
  return make_error("unknown precision \"" + text + "\" (use auto, fp32 or bf16)");
}

// The probe runs once, on the first call, and later calls reuse its answer.
bool bf16_convolution_available() {
  static const bool available = [] {
    using dnnl::memory;
    try {
      dnnl::engine engine(dnnl::engine::kind::cpu, 0);
      memory::desc data({1, 64, 32, 32}, memory::data_type::bf16, memory::format_tag::nhwc);
      memory::desc weights({64, 64, 3, 3}, memory::data_type::bf16, memory::format_tag::any);
      // The bracketed lists are strides and the paddings on both sides, so this is a same-size 3x3
      // convolution like those the loader accepts.
      dnnl::convolution_forward::desc desc(dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct,
                                           data, weights, data, {1, 1}, {1, 1}, {1, 1});
      dnnl::convolution_forward::primitive_desc primitive(desc, engine);
      // oneDNN gives its slow generic implementations names that start with "ref", so bf16 that
      // merely works does not count.
      return !std::string_view(primitive.impl_info_str()).starts_with("ref");
    } catch (const dnnl::error&) {
      return false;
    }
  }();
  return available;
}

// An explicit bf16 fails when unsupported, while automatic quietly falls back to fp32.
Result<Precision> resolve_precision(PrecisionChoice choice, const Network& network) {
  switch (choice) {
    case PrecisionChoice::fp32: return Precision::fp32;
    case PrecisionChoice::bf16:
      if (!bf16_convolution_available()) return make_error("this processor has no native bf16 support; use -p fp32");
      return Precision::bf16;
    case PrecisionChoice::automatic: break;
  }
  // A single Concat layer is enough to keep the automatic choice at fp32.
  const bool dense = std::any_of(network.layers.begin(), network.layers.end(), [](const Layer& layer) {
    return std::holds_alternative<ConcatLayer>(layer.parameters);
  });
  return bf16_convolution_available() && !dense ? Precision::bf16 : Precision::fp32;
}

}  // namespace kestrova::upscaler
