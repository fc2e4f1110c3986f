#pragma once
// The order in which a network's layers run for given input sizes, what is fused, and when each
// blob may be dropped.
//
// A Convolution or Deconvolution absorbs what follows it when it alone reads its result: a
// BinaryOp that adds another blob of the same shape (a residual made before the convolution
// runs), then a ReLU that alone reads the sum; or just a ReLU. The result of a convolution is
// stored as bfloat16 when the network computes in bfloat16 and only convolutions read it.

#include <map>
#include <vector>

#include "blob.h"
#include "flow_network.h"
#include "onednn_convolution.h"
#include "shared_parts.h"

namespace kestrova::interpolator {

struct PlannedStep {
  int layer = -1;
  std::vector<int> reads;                      // blobs read, once per read
  std::vector<int> writes;                     // blobs made
  FusedTail tail;                              // convolutions only
  int residual = -1;                           // the blob the tail adds
  ElementType output_type = ElementType::f32;  // convolutions only
};

struct ExecutionPlan {
  std::vector<PlannedStep> steps;
  std::vector<Shape> shapes;       // of every blob
  std::vector<int> reader_counts;  // steps that read each blob (each read counts)
};

// `inputs`: the shape of each input blob, by number.
Result<ExecutionPlan> plan_execution(const Network& network, const std::map<int, Shape>& inputs,
                                     ElementType compute_type);

}  // namespace kestrova::interpolator
