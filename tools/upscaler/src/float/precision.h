#pragma once
// The number format of the convolutions: 32-bit floats everywhere; bfloat16 activations and
// weights (with 32-bit accumulation) on processors that run them natively; or calibrated int8
// (u8 activations, s8 weights, 32-bit integer accumulation) for the compact networks.

#include <string>

#include "model/network.h"
#include "model/result.h"

namespace kestrova::upscaler {

enum class Precision { fp32, bf16, int8 };
enum class PrecisionChoice { automatic, fp32, bf16, int8 };

const char* precision_name(Precision precision);
Result<PrecisionChoice> parse_precision_choice(const std::string& text);

// True when oneDNN has an optimized (not reference) bfloat16 convolution for this processor.
bool bf16_convolution_available();
// True when oneDNN has an optimized (not reference) int8 convolution for this processor.
bool int8_convolution_available();
// True when the processor multiplies bytes in hardware: AVX512-VNNI or AVX-VNNI (what makes int8
// about twice as fast as bf16).
bool vnni_available();

// Whether the model can run in int8, as its calibration file says.
struct Int8Readiness {
  bool usable = false;     // a calibration file that fits the model's files
  bool automatic = false;  // and that its calibration lets -p auto choose
  std::string problem;     // why not usable, or the calibration's note when not automatic
};

struct PrecisionDecision {
  Precision precision = Precision::fp32;
  std::string reason;  // for -v
};

// automatic picks int8 where the processor has VNNI and the model has a calibration that may be
// used automatically; otherwise bf16 where the processor runs it natively and the network gains
// from it: the compact networks (a plain chain of wide convolutions) do, about twice as fast; the
// dense-block networks do on the matrix units (AMX), and not with AVX512-BF16 alone, where their
// narrow convolutions and the conversions between the f32 residual trunk and bf16 cost more than
// they save. An explicit bf16 or int8 that the
// processor cannot run is an error, and so is an explicit int8 without a usable calibration.
Result<PrecisionDecision> resolve_precision(PrecisionChoice choice, const Network& network, const Int8Readiness& int8);

}  // namespace kestrova::upscaler
