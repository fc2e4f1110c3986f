#pragma once
// The element type of the convolutions: bfloat16 (with 32-bit accumulation) where oneDNN runs it
// natively (AVX512-BF16 or AMX), else 32-bit floats. Everything between the convolutions stays in
// 32-bit floats either way.

#include <string>

#include "blob.h"
#include "interpolator_command_line.h"
#include "shared_parts.h"

namespace kestrova::interpolator {

struct PrecisionDecision {
  ElementType compute_type = ElementType::f32;
  const char* name = "fp32";
  std::string reason;  // for -v
};

// An explicit bf16 that the processor cannot run natively is an error.
Result<PrecisionDecision> choose_precision(PrecisionChoice choice);

}  // namespace kestrova::interpolator
