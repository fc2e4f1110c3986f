#pragma once
// Where a model's files are: <folder>/<name>.param and <folder>/<name>.bin. The animation video
// model comes in one file pair per scale, so "realesr-animevideov3" at scale 4 is the pair
// "realesr-animevideov3-x4".

#include <filesystem>
#include <string>

#include "model/result.h"

namespace kestrova::upscaler {

struct ModelFiles {
  std::string name;  // with the scale suffix where one applies
  std::filesystem::path param;
  std::filesystem::path bin;
};

ModelFiles locate_model(const std::filesystem::path& folder, const std::string& name, int scale);

// An error names the model and the missing file.
Status check_model_files(const ModelFiles& files);

// A relative model folder is looked up from the working directory first, then beside the program
// as it was invoked (so that a link in the tool directory finds the tool directory's "models").
std::filesystem::path resolve_model_folder(const std::filesystem::path& folder, const std::filesystem::path& program);

}  // namespace kestrova::upscaler
