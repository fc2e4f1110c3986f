#pragma once
// Element-by-element kernels on runs of 32-bit floats: ncnn's BinaryOp, Eltwise, ReLU and Sigmoid.

#include <cstddef>
#include <span>
#include <vector>

#include "flow_network.h"

namespace kestrova::interpolator {

// Each kernel runs over a set of planes of `count` values each (plane k of the output from plane k
// of each input), all in one parallel section. A plane set may name the same plane more than once
// (a one-channel input used for every channel).
using InputPlanes = std::span<const float* const>;
using OutputPlanes = std::span<float* const>;

// out[i] = a[i] op b[i]; out may be a or b.
void binary_operation(BinaryOperation operation, InputPlanes a, InputPlanes b, OutputPlanes out, size_t count);
// out[i] = a[i] op scalar (the reverse operations: scalar op a[i]).
void scalar_operation(BinaryOperation operation, InputPlanes a, float scalar, OutputPlanes out, size_t count);

// out[i] = combination of inputs[k][i]: product, maximum, or sum weighed by coefficients (1 when
// empty). inputs[k] is the plane set of input k.
void eltwise_operation(EltwiseOperation operation, const std::vector<InputPlanes>& inputs,
                       const std::vector<float>& coefficients, OutputPlanes out, size_t count);

// out[i] = in[i] when positive, slope * in[i] otherwise.
void leaky_relu(InputPlanes in, float slope, OutputPlanes out, size_t count);

// out[i] = 1 / (1 + exp(-in[i])), with an exponential accurate to a few units in the last place.
void sigmoid(InputPlanes in, OutputPlanes out, size_t count);

}  // namespace kestrova::interpolator
