#pragma once
// What `kestrova render` and `kestrova preview` were asked for, and the argument objects they send
// to the command table (the same values the page would send for the same choices).

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/records.h"
#include "media/presets.h"

namespace kestrova::cli {

struct RenderChoices {
  std::string preset{media::kDefaultPreset.id};
  unsigned scale = 2;
  std::string fps{media::kSmoothingTargets[0].id};  // motion smoothing target: "60", "2x" or "120"
  std::optional<bool> deinterlace;                     // none: the preset's default
  bool ivtc = true;                                    // with deinterlacing: film on tape gets its own frames
  std::string output;                                  // export folder, output file, or empty for beside the source
  double at = 0.0;                                     // preview start in seconds
  bool resume = true;                                  // render: go on from an earlier run of the same render
  std::optional<std::uint32_t> segment_frames;         // render: frames per segment (none: from the frame size)
  bool reuse_held_pictures = true;                     // a frame holding the picture before is not restored again
  bool json = false;
};

// The frame rate the motion-smoothing preset aims at for a source; none for other presets.
std::optional<double> effective_target_fps(const RenderChoices& choices, const core::VideoMetadata& source);

core::Json upscale_arguments(const std::string& file, const RenderChoices& choices, const core::VideoMetadata& source);
core::Json preview_arguments(const std::string& file, const RenderChoices& choices, const core::VideoMetadata& source);

}  // namespace kestrova::cli
