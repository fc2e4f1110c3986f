/*
 * Runs elementwise arithmetic over sets of float planes. Each public function splits the planes
 * into chunks, given as a plane number, a start and a length, and passes each chunk to a plain
 * loop over contiguous floats. The operation is chosen once per chunk, outside the loops, which
 * keeps the loop bodies free of branches on it. The output's plane count decides how many planes
 * are processed, so the input sets must have at least as many entries.
 */
#include "elementwise_kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "parallel_rows.h"

namespace kestrova::interpolator {
namespace {

// The pointers carry no __restrict because out may be one of the inputs; eltwise_operation relies
// on this when it folds further inputs into its output.
KESTROVA_VECTOR_CLONES
void binary_run(BinaryOperation operation, const float* a, const float* b, float* out, size_t count) {
  switch (operation) {
    case BinaryOperation::add:
      for (size_t i = 0; i < count; ++i) out[i] = a[i] + b[i];
      break;
    case BinaryOperation::subtract:
      for (size_t i = 0; i < count; ++i) out[i] = a[i] - b[i];
      break;
    case BinaryOperation::multiply:
      for (size_t i = 0; i < count; ++i) out[i] = a[i] * b[i];
      break;
    case BinaryOperation::divide:
      for (size_t i = 0; i < count; ++i) out[i] = a[i] / b[i];
      break;
    case BinaryOperation::maximum:
      for (size_t i = 0; i < count; ++i) out[i] = std::max(a[i], b[i]);
      break;
    case BinaryOperation::minimum:
      for (size_t i = 0; i < count; ++i) out[i] = std::min(a[i], b[i]);
      break;
    case BinaryOperation::reverse_subtract:
      for (size_t i = 0; i < count; ++i) out[i] = b[i] - a[i];
      break;
    case BinaryOperation::reverse_divide:
      for (size_t i = 0; i < count; ++i) out[i] = b[i] / a[i];
      break;
  }
}

// Here __restrict promises that out does not overlap a, so this loop must not be run in place.
KESTROVA_VECTOR_CLONES
void scalar_run(BinaryOperation operation, const float* __restrict a, float b, float* __restrict out, size_t count) {
  switch (operation) {
    case BinaryOperation::add:
      for (size_t i = 0; i < count; ++i) out[i] = a[i] + b;
      break;
    case BinaryOperation::subtract:
      for (size_t i = 0; i < count; ++i) out[i] = a[i] - b;
      break;
    case BinaryOperation::multiply:
      for (size_t i = 0; i < count; ++i) out[i] = a[i] * b;
      break;
    case BinaryOperation::divide:
      for (size_t i = 0; i < count; ++i) out[i] = a[i] / b;
      break;
    case BinaryOperation::maximum:
      for (size_t i = 0; i < count; ++i) out[i] = std::max(a[i], b);
      break;
    case BinaryOperation::minimum:
      for (size_t i = 0; i < count; ++i) out[i] = std::min(a[i], b);
      break;
    case BinaryOperation::reverse_subtract:
      for (size_t i = 0; i < count; ++i) out[i] = b - a[i];
      break;
    case BinaryOperation::reverse_divide:
      for (size_t i = 0; i < count; ++i) out[i] = b / a[i];
      break;
  }
}

// Adds to what out already has, so a sum must begin with scaled_copy.
KESTROVA_VECTOR_CLONES
void weighted_add(const float* __restrict in, float weight, float* __restrict out, size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] += in[i] * weight;
}

// Overwrites out, which may therefore start with undefined contents, as buffers from the pool do.
KESTROVA_VECTOR_CLONES
void scaled_copy(const float* __restrict in, float weight, float* __restrict out, size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] = in[i] * weight;
}

// A slope of 0 makes this a plain ReLU. There is no __restrict, so out may be a itself.
KESTROVA_VECTOR_CLONES
void leaky_relu_run(const float* a, float slope, float* out, size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] = a[i] > 0.0f ? a[i] : a[i] * slope;
}

// exp(x) for x in about [-87, 88]: x = n ln2 + r with |r| <= ln2 / 2, exp(r) by its degree-6
// Taylor polynomial (relative error below 2e-7 there), and 2^n built in the exponent bits.
KESTROVA_VECTOR_CLONES
void sigmoid_run(const float* __restrict a, float* __restrict out, size_t count) {
  constexpr float kLog2e = 1.44269504088896341f;
  // ln2 is split in two: the high part is 355 / 512, so n times it is exact in a float, and the
  // low part restores the remaining digits. Subtracting them one after the other keeps r accurate
  // when n is large.
  constexpr float kLn2High = 0.693359375f, kLn2Low = -2.12194440e-4f;
  for (size_t i = 0; i < count; ++i) {
    // The exponential needed is that of -a. The clamp keeps n within -126 to 126, so the exponent
    // field built below stays within 1 to 253, the range of normal floats.
    const float x = std::min(87.0f, std::max(-87.0f, -a[i]));
    const float n = std::nearbyint(x * kLog2e);
    const float r = (x - n * kLn2High) - n * kLn2Low;
    // Horner's scheme, from the highest coefficient down. For a = 2, x is -2, n is -3 and r is
    // about 0.0794, which leaves p at about 1.0827.
    float p = 1.0f / 720.0f;
    p = p * r + 1.0f / 120.0f;
    p = p * r + 1.0f / 24.0f;
    p = p * r + 1.0f / 6.0f;
    p = p * r + 0.5f;
    p = p * r + 1.0f;
    p = p * r + 1.0f;
    // Adding the bias of 127 and shifting past the 23 mantissa bits gives 2^n. For n = -3 the
    // field is 124 and the power 0.125, so the result is 1 / (1 + 0.1353), about 0.881.
    const float power = std::bit_cast<float>(static_cast<std::int32_t>(n + 127.0f) << 23);
    out[i] = 1.0f / (1.0f + p * power);
  }
}

}  // namespace

// A one-channel input has to arrive with its plane pointer repeated for each output plane, as k
// indexes both inputs directly.
void binary_operation(BinaryOperation operation, InputPlanes a, InputPlanes b, OutputPlanes out, size_t count) {
  for_each_chunk(static_cast<int>(out.size()), count, [&](int k, size_t first, size_t n) {
    binary_run(operation, a[k] + first, b[k] + first, out[k] + first, n);
  });
}

void scalar_operation(BinaryOperation operation, InputPlanes a, float scalar, OutputPlanes out, size_t count) {
  for_each_chunk(static_cast<int>(out.size()), count, [&](int k, size_t first, size_t n) {
    scalar_run(operation, a[k] + first, scalar, out[k] + first, n);
  });
}

// Takes at least two inputs, and either no coefficients or one per input. In a sum, out must not
// be an input plane; in the other operations it must not be one from the third input on, as it is
// overwritten before those are read.
void eltwise_operation(EltwiseOperation operation, const std::vector<InputPlanes>& inputs,
                       const std::vector<float>& coefficients, OutputPlanes out, size_t count) {
  for_each_chunk(static_cast<int>(out.size()), count, [&](int k, size_t first, size_t n) {
    float* o = out[k] + first;
    if (operation == EltwiseOperation::sum) {
      // The first input initialises the chunk and the rest are added. Values 4 and 3 with
      // coefficients 0.5 and 2 give 2, then 8.
      scaled_copy(inputs[0][k] + first, coefficients.empty() ? 1.0f : coefficients[0], o, n);
      for (size_t i = 1; i < inputs.size(); ++i)
        weighted_add(inputs[i][k] + first, coefficients.empty() ? 1.0f : coefficients[i], o, n);
      // Ends this chunk only; the other chunks run their own call.
      return;
    }
    const BinaryOperation pairwise =
        operation == EltwiseOperation::product ? BinaryOperation::multiply : BinaryOperation::maximum;
    binary_run(pairwise, inputs[0][k] + first, inputs[1][k] + first, o, n);
    // Folds the remaining inputs in from the left, with o as both operand and result.
    for (size_t i = 2; i < inputs.size(); ++i) binary_run(pairwise, o, inputs[i][k] + first, o, n);
  });
}

void leaky_relu(InputPlanes in, float slope, OutputPlanes out, size_t count) {
  for_each_chunk(static_cast<int>(out.size()), count,
                 [&](int k, size_t first, size_t n) { leaky_relu_run(in[k] + first, slope, out[k] + first, n); });
}

void sigmoid(InputPlanes in, OutputPlanes out, size_t count) {
  for_each_chunk(static_cast<int>(out.size()), count,
                 [&](int k, size_t first, size_t n) { sigmoid_run(in[k] + first, out[k] + first, n); });
}

}  // namespace kestrova::interpolator
