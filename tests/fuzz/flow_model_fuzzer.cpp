// Fuzz target: a whole model as the CPU interpolator loads it: the ".param" text, then a NUL byte,
// then the ".bin" weights. A model the loader accepts either has its sizes refused with a message
// for a pair of 64x64 pictures, or gets a plan whose every step writes a blob of a real size and
// whose blobs are read only after they are made.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "flow_network_loader.h"
#include "fuzz_check.h"
#include "step_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace interpolator = kestrova::interpolator;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t separator = input.find('\0');
  if (separator == std::string_view::npos) return -1;  // not a model: keep it out of the corpus
  auto params = kestrova::upscaler::parse_param_text(input.substr(0, separator));
  if (!params) return 0;
  kestrova::upscaler::WeightReader weights(std::vector<std::uint8_t>(data + separator + 1, data + size));
  auto network = interpolator::build_network(params.value(), weights);
  if (!network) {
    FUZZ_CHECK(!network.error().empty());
    return 0;
  }
  const interpolator::Network& loaded = network.value();
  std::map<int, interpolator::Shape> inputs;
  for (const interpolator::Layer& layer : loaded.layers) {
    if (!std::holds_alternative<interpolator::InputLayer>(layer.parameters)) continue;
    const int channels = loaded.blob_names[layer.outputs[0]] == "in2" ? 1 : 3;
    inputs[layer.outputs[0]] = {channels, 64, 64};
  }
  auto plan = interpolator::plan_execution(loaded, inputs, interpolator::ElementType::bf16);
  if (!plan) {
    FUZZ_CHECK(!plan.error().empty());
    return 0;
  }
  std::vector<bool> made(loaded.blob_names.size(), false);
  for (const auto& [blob, shape] : inputs) made[blob] = true;
  for (const interpolator::PlannedStep& step : plan.value().steps) {
    for (int blob : step.reads) FUZZ_CHECK(made[blob]);
    for (int blob : step.writes) {
      const interpolator::Shape s = plan.value().shapes[blob];
      FUZZ_CHECK(s.channels > 0 && s.height > 0 && s.width > 0);
      made[blob] = true;
    }
  }
  return 0;
}
