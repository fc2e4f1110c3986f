#pragma once
// The runner's command line, the one the render pipelines give realesrgan-ncnn-vulkan:
//   -i input -o output -s 4 -m model-folder -n model-name -j load:proc:save -f jpg
// plus -t tile size, -g (accepted and ignored: there is no GPU to pick), -p precision, -v, -h, and
// --calibrate, which computes the model's int8 calibration from the pictures given with -i.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "float/precision.h"
#include "int8/calibration_file.h"
#include "model/result.h"
#include "runner/image.h"

namespace kestrova::upscaler {

struct ThreadCounts {
  int load = 1;
  int process = 2;
  int save = 2;
};

struct UpscalerOptions {
  std::filesystem::path input;
  std::filesystem::path output;
  int scale = 4;
  int tile_size = 0;  // 0: chosen from the memory budget
  std::filesystem::path model_folder = "models";
  std::string model_name = "realesr-animevideov3";
  ThreadCounts threads;
  std::optional<ImageFormat> format;  // none: from the output file's extension, else png
  PrecisionChoice precision = PrecisionChoice::automatic;
  bool verbose = false;
  bool help = false;
  bool calibrate = false;                       // -o is not needed then
  double clipped_share = kDefaultClippedShare;  // --clipped-share, with --calibrate
};

// `arguments` excludes the program name.
Result<UpscalerOptions> parse_command_line(const std::vector<std::string>& arguments);
std::string usage_text();

}  // namespace kestrova::upscaler
