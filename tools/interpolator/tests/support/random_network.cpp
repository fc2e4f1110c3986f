/*
 * Makes a weight file in memory that fits a param text, then builds a network from the two. Both
 * steps parse the same text, so the bytes come in the order in which the layers ask for them.
 */
#include "random_network.h"

#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>

#include "flow_network_loader.h"

namespace kestrova::interpolator::testing {
namespace {

void append_floats(std::vector<std::uint8_t>& bytes, std::mt19937& random, size_t count, float spread) {
  std::uniform_real_distribution<float> value(-spread, spread);
  for (size_t i = 0; i < count; ++i) {
    const float v = value(random);
    const auto* start = reinterpret_cast<const std::uint8_t*>(&v);
    bytes.insert(bytes.end(), start, start + 4);
  }
}

}  // namespace

// One generator runs through all the layers, so adding a convolution changes the weights of those
// after it.
std::vector<std::uint8_t> random_weight_file(const std::string& param_text, unsigned seed) {
  auto params = upscaler::parse_param_text(param_text);
  if (!params) throw std::runtime_error(params.error());
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes;
  for (const auto& layer : params.value().layers) {
    if (layer.type != "Convolution" && layer.type != "Deconvolution") continue;
    const int outputs = layer.params.get_int(0, 0);
    const int size = layer.params.get_int(6, 0);
    bytes.insert(bytes.end(), {0, 0, 0, 0});  // fp32 tag
    // A uniform value in -s..s has variance s * s / 3, so this spread gives each weight a variance
    // of 1 / (weights per output). With 1008 weights and 16 outputs that is 63 per output and a
    // spread of about 0.22.
    append_floats(bytes, random, static_cast<size_t>(size), std::sqrt(3.0f / static_cast<float>(size / outputs)));
    // Biases follow the weights without a tag of their own.
    if (layer.params.get_int(5, 0) != 0) append_floats(bytes, random, static_cast<size_t>(outputs), 0.1f);
  }
  return bytes;
}

Network random_network(const std::string& param_text, unsigned seed) {
  auto params = upscaler::parse_param_text(param_text);
  if (!params) throw std::runtime_error(params.error());
  WeightReader weights(random_weight_file(param_text, seed));
  auto network = build_network(params.value(), weights);
  if (!network) throw std::runtime_error(network.error());
  return std::move(network).value();
}

}  // namespace kestrova::interpolator::testing
