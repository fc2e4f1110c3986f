#pragma once
// The runner's command line, the one the render pipelines give rife-ncnn-vulkan:
//   -i input-folder -o output-folder -n target-count -m model-folder -f %08d.jpg -j load:proc:save
// and its other form for one pair, -0 picture -1 picture -o output-picture [-s timestep]; plus -g
// (accepted and ignored: there is no GPU to pick), -p precision, -v and -h. The test-time
// augmentation (-x, -z) and UHD (-u) modes are refused with a message.

#include <filesystem>
#include <string>
#include <vector>

#include "shared_parts.h"

namespace kestrova::interpolator {

enum class PrecisionChoice { automatic, fp32, bf16 };

struct ThreadCounts {
  int load = 1;
  int process = 2;
  int save = 2;
};

struct InterpolatorOptions {
  std::filesystem::path input;                          // a folder of frames
  std::filesystem::path first_picture, second_picture;  // or one pair
  std::filesystem::path output;
  int frame_count = 0;  // 0: twice the input frames
  float timestep = 0.5f;
  std::filesystem::path model_folder = "rife-v2.3";
  ThreadCounts threads;
  std::string pattern = "%08d.png";
  PrecisionChoice precision = PrecisionChoice::automatic;
  bool verbose = false;
  bool help = false;
};

// `arguments` excludes the program name.
Result<InterpolatorOptions> parse_command_line(const std::vector<std::string>& arguments);
std::string usage_text();

}  // namespace kestrova::interpolator
