#pragma once
// Element-by-element kernels on runs of 32-bit floats: ncnn's BinaryOp, Eltwise, ReLU and Sigmoid.

#include <cstddef>
#include <vector>

#include "network.h"

namespace kestrova::interpolator {

// out[i] = a[i] op b[i]; out may be a or b.
void binary_operation(BinaryOperation operation, const float* a, const float* b, float* out, size_t count);
// out[i] = a[i] op scalar (the reverse operations: scalar op a[i]).
void scalar_operation(BinaryOperation operation, const float* a, float scalar, float* out, size_t count);

// out[i] = combination of inputs[k][i]: product, maximum, or sum weighed by coefficients (1 when empty).
void eltwise_operation(EltwiseOperation operation, const std::vector<const float*>& inputs,
                       const std::vector<float>& coefficients, float* out, size_t count);

// out[i] = in[i] when positive, slope * in[i] otherwise.
void leaky_relu(const float* in, float slope, float* out, size_t count);

// out[i] = 1 / (1 + exp(-in[i])), with an exponential accurate to a few units in the last place.
void sigmoid(const float* in, float* out, size_t count);

}  // namespace kestrova::interpolator
