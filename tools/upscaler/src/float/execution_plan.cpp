/*
 * Plans blob storage and element types in passes over the layers, which must be listed with
 * writers before readers. A forward pass resolves shared storage and counts readers, and an fp32
 * plan ends there. For bf16, a backward pass picks the blobs whose readers all accept bf16, and a
 * last forward pass corrects the PReLU outputs.
 */
#include "float/execution_plan.h"

namespace kestrova::upscaler {
namespace {

bool makes_bf16_candidates(const LayerParameters& parameters) {
  return std::holds_alternative<ConvolutionLayer>(parameters) || std::holds_alternative<PReLULayer>(parameters) ||
         std::holds_alternative<ConcatLayer>(parameters);
}

}  // namespace

ExecutionPlan make_execution_plan(const Network& network, Precision precision) {
  const size_t blob_count = network.blob_names.size();
  ExecutionPlan plan;
  plan.storage_of.resize(blob_count);
  plan.reader_count.assign(blob_count, 0);
  plan.type_of.assign(blob_count, ElementType::f32);
  std::vector<int> producer(blob_count, -1);

  for (size_t blob = 0; blob < blob_count; ++blob) plan.storage_of[blob] = static_cast<int>(blob);
  for (size_t i = 0; i < network.layers.size(); ++i) {
    const Layer& layer = network.layers[i];
    const bool split = std::holds_alternative<SplitLayer>(layer.parameters);
    for (int blob : layer.outputs) {
      producer[blob] = static_cast<int>(i);
      // The input's storage is already resolved, so a Split of a Split leads to the first blob: if
      // 5 splits into 6 and 7, and 6 into 8, all of them use storage 5.
      if (split) plan.storage_of[blob] = plan.storage_of[layer.inputs.front()];
    }
    // A Split does no work at run time, so its own read isn't counted; otherwise the count would
    // not reach zero and the buffer would not be recycled.
    if (!split) {
      for (int blob : layer.inputs) ++plan.reader_count[plan.storage_of[blob]];
    }
  }
  if (precision == Precision::fp32) return plan;

  // Readers come after writers, so walking backwards decides every reader before its input.
  std::vector<bool> all_readers_take_bf16(blob_count, true);
  for (size_t i = network.layers.size(); i-- > 0;) {
    const Layer& layer = network.layers[i];
    if (std::holds_alternative<SplitLayer>(layer.parameters)) continue;
    for (int blob : layer.outputs) {
      const int stored = plan.storage_of[blob];
      if (makes_bf16_candidates(layer.parameters) && all_readers_take_bf16[stored] && blob != network.output_blob)
        plan.type_of[stored] = ElementType::bf16;
    }
    const bool output_bf16 =
        !layer.outputs.empty() && plan.type_of[plan.storage_of[layer.outputs.front()]] == ElementType::bf16;
    // A Convolution accepts bf16 whatever its output type; PReLU and Concat pass their input's
    // format on, so they accept it only when their output is bf16.
    const bool takes_bf16 = std::holds_alternative<ConvolutionLayer>(layer.parameters) ||
                            ((std::holds_alternative<PReLULayer>(layer.parameters) ||
                              std::holds_alternative<ConcatLayer>(layer.parameters)) &&
                             output_bf16);
    for (int blob : layer.inputs) {
      if (!takes_bf16) all_readers_take_bf16[plan.storage_of[blob]] = false;
    }
  }
  // A PReLU keeps its input's type (it runs in place), so its output is bf16 only if its input is.
  for (const Layer& layer : network.layers) {
    if (!std::holds_alternative<PReLULayer>(layer.parameters)) continue;
    // Example: BinaryOp, PReLU, Convolution. The backward pass marks the PReLU's output bf16, but
    // the BinaryOp's result is f32, so the output goes back to f32. Forward order carries this
    // through a chain of PReLUs.
    plan.type_of[plan.storage_of[layer.outputs.front()]] = plan.type_of[plan.storage_of[layer.inputs.front()]];
  }
  return plan;
}

}  // namespace kestrova::upscaler
