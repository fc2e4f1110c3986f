#pragma once
// Small networks with random weights, written the way model files store them, for tests.

#include <cstdint>
#include <string>
#include <vector>

#include "flow_network.h"

namespace kestrova::interpolator::testing {

// The bin file bytes that go with a param text: random fp32 weights for every Convolution and
// Deconvolution (scaled so that activations stay near 1 in size), in layer order.
std::vector<std::uint8_t> random_weight_file(const std::string& param_text, unsigned seed);

// Builds the network from the param text and random weights; throws on error.
Network random_network(const std::string& param_text, unsigned seed);

}  // namespace kestrova::interpolator::testing
