/*
 * Chooses the number format a network runs in. The processor is probed by asking oneDNN which
 * convolution it would pick for given types, and by reading its instruction set. resolve_precision
 * combines those answers with the user's choice and the state of the int8 calibration, and returns
 * the format with a reason or an error. The choice itself comes from text through
 * parse_precision_choice.
 */
#include "float/precision.h"

#include <algorithm>
#include <oneapi/dnnl/dnnl.hpp>
#include <string_view>

namespace kestrova::upscaler {
namespace {

// Whether oneDNN's convolution for these types is an optimized one on this processor.
bool optimized_convolution(dnnl::memory::data_type source, dnnl::memory::data_type weights) {
  using dnnl::memory;
  try {
    dnnl::engine engine(dnnl::engine::kind::cpu, 0);
    memory::desc data({1, 64, 32, 32}, source, memory::format_tag::nhwc);
    memory::desc kernel({64, 64, 3, 3}, weights, memory::format_tag::any);
    memory::desc destination({1, 64, 32, 32}, memory::data_type::f32, memory::format_tag::nhwc);
    dnnl::convolution_forward::desc desc(dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct, data,
                                         kernel, destination, {1, 1}, {1, 1}, {1, 1});
    // Creating the descriptor is enough to learn the implementation's name; nothing is executed.
    // oneDNN throws when it has no implementation for the types, which counts as not optimized.
    dnnl::convolution_forward::primitive_desc primitive(desc, engine);
    // Names of oneDNN's reference implementations begin with "ref".
    return !std::string_view(primitive.impl_info_str()).starts_with("ref");
  } catch (const dnnl::error&) {
    return false;
  }
}

// Dense-block networks gain from bf16 only on the matrix units: with AVX512-BF16 alone their
// narrow convolutions and the conversions cost more than they save.
Precision float_precision(const Network& network) {
  // A Concat layer is taken as the sign of a dense-block network.
  const bool dense = std::any_of(network.layers.begin(), network.layers.end(), [](const Layer& layer) {
    return std::holds_alternative<ConcatLayer>(layer.parameters);
  });
  const bool matrix_units = dnnl::get_effective_cpu_isa() == dnnl::cpu_isa::avx512_core_amx;
  // The && binds before the ?:, so both conditions must hold for bf16. With AVX512-BF16 alone, a
  // plain chain gets bf16 and a network with a Concat gets fp32.
  return bf16_convolution_available() && (!dense || matrix_units) ? Precision::bf16 : Precision::fp32;
}

}  // namespace

const char* precision_name(Precision precision) {
  switch (precision) {
    case Precision::fp32:
      return "fp32";
    case Precision::bf16:
      return "bf16";
    case Precision::int8:
      return "int8";
  }
  return "fp32";
}

Result<PrecisionChoice> parse_precision_choice(const std::string& text) {
  if (text == "auto") return PrecisionChoice::automatic;
  if (text == "fp32") return PrecisionChoice::fp32;
  if (text == "bf16") return PrecisionChoice::bf16;
  if (text == "int8") return PrecisionChoice::int8;
  return make_error("unknown precision \"" + text + "\" (use auto, fp32, bf16 or int8)");
}

bool bf16_convolution_available() {
  // The static makes the probe run once per process; later calls reuse the answer. The int8 check
  // below works the same way.
  static const bool available = optimized_convolution(dnnl::memory::data_type::bf16, dnnl::memory::data_type::bf16);
  return available;
}

bool int8_convolution_available() {
  static const bool available = optimized_convolution(dnnl::memory::data_type::u8, dnnl::memory::data_type::s8);
  return available;
}

bool vnni_available() {
  using dnnl::cpu_isa;
  // This is the instruction set oneDNN may use, so a limit placed on oneDNN also lowers the
  // answer.
  switch (dnnl::get_effective_cpu_isa()) {
    case cpu_isa::avx2_vnni:
    case cpu_isa::avx512_core_vnni:
    case cpu_isa::avx512_core_bf16:
    case cpu_isa::avx512_core_amx:
      return true;
    default:
      return false;
  }
}

// An explicit choice is either honoured or refused with an error, not replaced by another format.
// The automatic choice doesn't fail: it falls back to a float format and gives the reason.
Result<PrecisionDecision> resolve_precision(PrecisionChoice choice, const Network& network, const Int8Readiness& int8) {
  switch (choice) {
    case PrecisionChoice::fp32:
      return PrecisionDecision{Precision::fp32, "as asked"};
    case PrecisionChoice::bf16:
      if (!bf16_convolution_available()) return make_error("this processor has no native bf16 support; use -p fp32");
      return PrecisionDecision{Precision::bf16, "as asked"};
    case PrecisionChoice::int8:
      if (!int8_convolution_available())
        return make_error("this processor has no int8 convolution support; use -p fp32");
      // Only usable matters here. A calibration with usable true and automatic false runs with an
      // explicit int8, while the automatic choice below turns it down and quotes its note.
      if (!int8.usable) return make_error(int8.problem);
      return PrecisionDecision{Precision::int8, "as asked"};
    case PrecisionChoice::automatic:
      break;
  }
  const Precision fallback = float_precision(network);
  // The checks run in this order, so the reason names the first obstacle: without VNNI, the state
  // of the calibration isn't mentioned.
  if (!vnni_available()) return PrecisionDecision{fallback, "int8 not chosen: the processor has no VNNI"};
  if (!int8.usable) return PrecisionDecision{fallback, "int8 not chosen: " + int8.problem};
  if (!int8.automatic) return PrecisionDecision{fallback, "int8 not chosen: " + int8.problem};
  return PrecisionDecision{Precision::int8, "calibrated model on a processor with VNNI"};
}

}  // namespace kestrova::upscaler
