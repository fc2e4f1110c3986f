/*
 * Turns a network and its input sizes into the list of steps to run. plan_execution infers the
 * shapes first, since fusing an addition depends on them, then hands them to a Planner. The
 * Planner indexes who makes and who reads each blob, folds additions and ReLUs into the
 * convolutions before them, and only then picks storage types and counts reads, because both
 * depend on the finished steps.
 */
#include "step_plan.h"

#include "shape_inference.h"

namespace kestrova::interpolator {
namespace {

template <typename T>
bool is(const Layer& layer) {
  return std::holds_alternative<T>(layer.parameters);
}

bool is_convolution(const Layer& layer) { return is<ConvolutionLayer>(layer) || is<DeconvolutionLayer>(layer); }

class Planner {
 public:
  // readers_ must stay declared before producer_, whose size is taken from it. A layer reading a
  // blob twice is listed twice, and a blob that no layer makes keeps producer -1.
  Planner(const Network& network, std::vector<Shape> shapes, ElementType compute)
      : network_(network), compute_(compute), readers_(network.blob_names.size()), producer_(readers_.size(), -1) {
    plan_.shapes = std::move(shapes);
    for (size_t i = 0; i < network.layers.size(); ++i) {
      for (int blob : network.layers[i].inputs) readers_[blob].push_back(static_cast<int>(i));
      for (int blob : network.layers[i].outputs) producer_[blob] = static_cast<int>(i);
    }
  }

  // Call once: it moves the finished plan out of the object.
  ExecutionPlan plan() {
    std::vector<bool> absorbed(network_.layers.size(), false);
    for (size_t i = 0; i < network_.layers.size(); ++i) {
      // Works because a follower comes later in the list than the convolution that absorbs it, so
      // its mark is set before the loop reaches it.
      if (absorbed[i]) continue;
      const Layer& layer = network_.layers[i];
      PlannedStep step{static_cast<int>(i), layer.inputs, layer.outputs, {}, -1, ElementType::f32};
      if (is_convolution(layer)) fuse_tail(step, absorbed);
      plan_.steps.push_back(std::move(step));
    }
    // Needs the complete list, as a blob's readers may be any later steps and a residual counts
    // among its step's reads.
    for (PlannedStep& step : plan_.steps) {
      if (is_convolution(network_.layers[step.layer])) step.output_type = output_type(step.writes[0]);
    }
    // Counted from steps rather than layers: a blob swallowed by a fusion gets 0, and a residual
    // counts as a read by the convolution's step.
    plan_.reader_counts.assign(network_.blob_names.size(), 0);
    for (const PlannedStep& step : plan_.steps) {
      for (int blob : step.reads) ++plan_.reader_counts[blob];
    }
    return std::move(plan_);
  }

 private:
  // The one layer that reads `blob`, or -1.
  int only_reader(int blob) const { return readers_[blob].size() == 1 ? readers_[blob][0] : -1; }

  // If a convolution makes blob 7, an addition of 7 and 3 makes 8 and a ReLU makes 9, the step
  // ends up also reading 3 and writing 9, while 7 and 8 are never stored.
  void fuse_tail(PlannedStep& step, std::vector<bool>& absorbed) {
    int output = step.writes[0];
    int next = only_reader(output);
    if (next < 0) return;
    const Layer& follower = network_.layers[next];
    if (is<BinaryOpLayer>(follower)) {
      const auto& op = std::get<BinaryOpLayer>(follower.parameters);
      if (op.operation != BinaryOperation::add || op.with_scalar || follower.inputs[0] == follower.inputs[1]) return;
      const int residual = follower.inputs[0] == output ? follower.inputs[1] : follower.inputs[0];
      // The fused addition runs at the convolution's place in the order, so the residual must
      // already exist by then; the shapes must be equal because a broadcast sum is not fused.
      if (plan_.shapes[residual] != plan_.shapes[output] || producer_[residual] >= step.layer) return;
      step.tail.adds_residual = true;
      step.residual = residual;
      step.reads.push_back(residual);
      absorbed[next] = true;
      output = follower.outputs[0];
      next = only_reader(output);
    }
    // `next` is now the sole reader of the sum, or still the convolution's own reader if there was
    // no addition.
    if (next >= 0 && is<ReLULayer>(network_.layers[next])) {
      step.tail.relu_slope = std::get<ReLULayer>(network_.layers[next].parameters).slope;
      absorbed[next] = true;
      output = network_.layers[next].outputs[0];
    }
    step.writes = {output};
  }

  // bf16 when computing in bf16 and every reader (through Splits) is a convolution, as its input
  // or as the residual its tail adds.
  ElementType output_type(int blob) const {
    if (compute_ != ElementType::bf16) return ElementType::f32;
    return only_convolutions_read(blob) ? ElementType::bf16 : ElementType::f32;
  }

  // Follows a Split into each of its outputs. A blob nobody reads, such as a final result, gives
  // false and so stays f32, and one unread Split output has the same effect.
  bool only_convolutions_read(int blob) const {
    bool any = false;
    for (const PlannedStep& step : plan_.steps) {
      for (int read : step.reads) {
        if (read != blob) continue;
        any = true;
        const Layer& layer = network_.layers[step.layer];
        if (is<SplitLayer>(layer)) {
          for (int alias : step.writes) {
            if (!only_convolutions_read(alias)) return false;
          }
        } else if (!is_convolution(layer)) {
          return false;
        }
      }
    }
    return any;
  }

  const Network& network_;
  ElementType compute_;
  std::vector<std::vector<int>> readers_;
  std::vector<int> producer_;
  ExecutionPlan plan_;
};

}  // namespace

Result<ExecutionPlan> plan_execution(const Network& network, const std::map<int, Shape>& inputs,
                                     ElementType compute_type) {
  auto shapes = infer_shapes(network, inputs);
  if (!shapes) return make_error(shapes.error());
  return Planner(network, std::move(shapes).value(), compute_type).plan();
}

}  // namespace kestrova::interpolator
