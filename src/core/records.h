#pragma once
// The records that travel from the back end to the page. Each is written as one compact JSON
// object with all of its keys, always in the order below.

#include <cstdint>
#include <string>

#include "core/json.h"

namespace kestrova::core {

struct SystemCapabilities {
  std::string os;
  std::string arch;
  bool has_apple_silicon = false;
  std::string chip_name;
};

struct VideoMetadata {
  std::string name;
  std::string path;
  std::uint64_t size = 0;
  double duration = 0.0;
  double fps = 0.0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string codec;
};

struct PreviewOutput {
  std::string original_path;
  std::string enhanced_path;
  double duration = 0.0;
  std::uint32_t output_width = 0;
  std::uint32_t output_height = 0;
};

struct RenderProgress {
  std::string stage;
  double percent = 0.0;
  std::uint32_t current_frame = 0;
  std::uint32_t total_frames = 0;
  double fps = 0.0;
  std::uint32_t eta_seconds = 0;
  std::uint32_t reused_frames = 0;  // of current_frame, frames given the restored picture they hold
};

Json to_json(const SystemCapabilities& record);
Json to_json(const VideoMetadata& record);
Json to_json(const PreviewOutput& record);
Json to_json(const RenderProgress& record);

}  // namespace kestrova::core
