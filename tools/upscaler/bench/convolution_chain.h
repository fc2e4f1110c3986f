#pragma once
// The yardstick for the runner's speed: a network's convolutions alone, one after the other on a
// whole frame, straight through oneDNN, with nothing else around them.

#include "float/precision.h"
#include "model/network.h"

namespace kestrova::upscaler::bench {

// Seconds for one pass over a frame of the given size (the best of `repeats` after a warm-up).
// int8 runs u8 activations into u8 results with s8 weights, the fastest form oneDNN has.
double time_convolution_chain(const Network& network, Precision precision, int width, int height, int repeats);

// Multiply-adds of the network's convolutions for one frame of the given size.
double convolution_multiply_adds(const Network& network, int width, int height);

}  // namespace kestrova::upscaler::bench
