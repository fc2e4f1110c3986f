#pragma once
// The number format of the convolutions: 32-bit floats everywhere, or bfloat16 activations and
// weights (with 32-bit accumulation) on processors that run them natively.

#include <string>

#include "network.h"
#include "result.h"

namespace kestrova::upscaler {

enum class Precision { fp32, bf16 };
enum class PrecisionChoice { automatic, fp32, bf16 };

const char* precision_name(Precision precision);
Result<PrecisionChoice> parse_precision_choice(const std::string& text);

// True when oneDNN has an optimized (not reference) bfloat16 convolution for this processor.
bool bf16_convolution_available();

// automatic picks bf16 where the processor runs it natively and the network gains from it: the
// compact networks (a plain chain of wide convolutions) do, about twice as fast; the dense-block
// networks don't, because their narrow convolutions and the conversions between the f32 residual
// trunk and bf16 cost more than they save. An explicit bf16 on a processor without it is an error.
Result<Precision> resolve_precision(PrecisionChoice choice, const Network& network);

}  // namespace kestrova::upscaler
