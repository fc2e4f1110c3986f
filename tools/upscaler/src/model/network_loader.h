#pragma once
// Builds a Network from a model's param and bin files. Only the layer kinds of layers.h are
// accepted: anything else is an error naming the layer, never a silently wrong picture.

#include <filesystem>

#include "model/network.h"
#include "model/param_file.h"
#include "model/result.h"
#include "model/weight_file.h"

namespace kestrova::upscaler {

Result<Network> build_network(const ParamFile& params, WeightReader weights);
Result<Network> load_network(const std::filesystem::path& param_path, const std::filesystem::path& bin_path);

}  // namespace kestrova::upscaler
