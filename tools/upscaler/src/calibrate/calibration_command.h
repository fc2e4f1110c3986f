#pragma once
// kestrova-upscaler --calibrate: reads the pictures (a picture file, or every regular file of a
// folder), calibrates the model's int8 form on them and writes "<model>.int8.json" beside it,
// with the checksums of the model's files.

#include <filesystem>
#include <functional>
#include <string>

#include "int8/calibration_file.h"
#include "model/model_files.h"
#include "model/network.h"
#include "model/result.h"

namespace kestrova::upscaler {

// Returns the path written. `report` gets progress lines; `clipped_share` is the calibrator's.
Result<std::filesystem::path> calibrate_model(const ModelFiles& files, const Network& network,
                                              const std::filesystem::path& pictures,
                                              const std::function<void(const std::string&)>& report = {},
                                              double clipped_share = kDefaultClippedShare);

}  // namespace kestrova::upscaler
