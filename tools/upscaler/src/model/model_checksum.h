#pragma once
// The identity of a model's files: the SHA-256 of each, in lowercase hexadecimal. A calibration
// file records the checksums of the model it was made for, so that it is never applied to other
// weights.

#include <filesystem>
#include <string>

#include "model/model_files.h"
#include "model/result.h"

namespace kestrova::upscaler {

struct ModelChecksums {
  std::string param_sha256;
  std::string bin_sha256;
  bool operator==(const ModelChecksums&) const = default;
};

Result<std::string> file_sha256(const std::filesystem::path& path);
Result<ModelChecksums> model_checksums(const ModelFiles& files);

}  // namespace kestrova::upscaler
