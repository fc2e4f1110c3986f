#pragma once
// Builds a Network from an ncnn model: the layer list of the ".param" file and the weights of the
// ".bin" file. Layers the runner cannot execute, or parameters it does not implement, are errors
// that name the layer.

#include <filesystem>

#include "flow_network.h"
#include "shared_parts.h"

namespace kestrova::interpolator {

Result<Network> build_network(const ParamFile& params, WeightReader& weights);
// A RIFE model folder holds flownet.param and flownet.bin; the error names the missing file.
Status check_model_folder(const std::filesystem::path& folder);

Result<Network> load_network(const std::filesystem::path& param_path, const std::filesystem::path& bin_path);

}  // namespace kestrova::interpolator
