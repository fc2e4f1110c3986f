#pragma once
// Decides, once per network and precision, how the blobs are stored while the network runs:
// which blobs share storage (a Split's outputs are its input), how many layers read each stored
// blob (so it can be recycled after its last reader), and each blob's element type.
//
// With bf16, a blob is kept in bfloat16 when it is made by a Convolution, PReLU or Concat and every
// reader takes bfloat16 without loss of meaning: a Convolution (which computes in bf16 anyway), or
// a PReLU or Concat whose own output is bf16. Everything else stays in 32-bit floats, so that
// residual sums and the picture itself are carried at full precision.

#include <vector>

#include "float/precision.h"
#include "float/tensor.h"
#include "model/network.h"

namespace kestrova::upscaler {

struct ExecutionPlan {
  std::vector<int> storage_of;       // blob -> the blob whose storage it shares (itself unless a Split made it)
  std::vector<int> reader_count;     // stored blob -> number of layer inputs that read it
  std::vector<ElementType> type_of;  // stored blob -> element type
};

ExecutionPlan make_execution_plan(const Network& network, Precision precision);

}  // namespace kestrova::upscaler
