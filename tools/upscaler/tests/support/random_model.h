#pragma once
// Small networks with random weights, written the way model files store them, for tests.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "float/tensor.h"
#include "model/network.h"

namespace kestrova::upscaler::testing {

enum class WeightStorage { float32, float16 };

// The bin file bytes that go with a param text: random weights (scaled so activations stay
// near 1 in size), in layer order.
std::vector<std::uint8_t> random_weight_file(const std::string& param_text, unsigned seed,
                                             WeightStorage storage = WeightStorage::float32);

// Builds the network from the param text and random weights; fails the calling test on error.
Network random_network(const std::string& param_text, unsigned seed);

// The param text of a small compact network (SRVGGNetCompact's shape, 16 features, 4x): picture
// -> Convolution -> PReLU -> ... -> Convolution -> PixelShuffle, plus the picture enlarged.
std::string compact_network_text();

// The param text of a small dense-block network like RRDBNet's: dense connections through Concat,
// residual sums through Eltwise, fused leaky ReLU, nearest upsampling between convolutions; and a
// final bicubic resize as in the 2x models.
std::string dense_network_text();

// A channels-last f32 tensor of uniform values in [low, high).
Tensor random_tensor(Shape shape, unsigned seed, float low = 0.0f, float high = 1.0f);

}  // namespace kestrova::upscaler::testing
