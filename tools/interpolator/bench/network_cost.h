#pragma once
// The multiply-adds a network's convolutions and deconvolutions do for given input shapes.

#include <map>

#include "flow_network.h"

namespace kestrova::interpolator {

double convolution_multiply_adds(const Network& network, const std::map<int, Shape>& inputs);

}  // namespace kestrova::interpolator
