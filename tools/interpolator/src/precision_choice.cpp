/*
 * Turns the asked precision into an element type, a name and a reason to report. Both the explicit
 * bf16 and the automatic choice ask whether the processor supports it, but without support the
 * first is an error while the second falls back to fp32.
 */
#include "precision_choice.h"

namespace kestrova::interpolator {

Result<PrecisionDecision> choose_precision(PrecisionChoice choice) {
  const PrecisionDecision bf16{ElementType::bf16, "bf16", ""};
  const PrecisionDecision fp32{ElementType::f32, "fp32", ""};
  switch (choice) {
    case PrecisionChoice::fp32:
      return PrecisionDecision{fp32.compute_type, fp32.name, "as asked"};
    case PrecisionChoice::bf16:
      if (!bf16_convolution_available()) return make_error("this processor has no native bf16 support; use -p fp32");
      return PrecisionDecision{bf16.compute_type, bf16.name, "as asked"};
    case PrecisionChoice::automatic:
      break;
  }
  if (bf16_convolution_available())
    return PrecisionDecision{bf16.compute_type, bf16.name, "the processor runs bf16 convolutions natively"};
  return PrecisionDecision{fp32.compute_type, fp32.name, "the processor has no native bf16"};
}

}  // namespace kestrova::interpolator
