#pragma once
// What `kestrova render` and `kestrova preview` were asked for, and the requests they hand to the
// command table (the same requests the page's arguments make for the same choices).

#include <cstdint>
#include <optional>
#include <string>

#include "app/render_request.h"
#include "media/presets.h"
#include "render/render_job.h"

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

// The render settings the choices mean. A smoothing target of "2x" stays one: the render turns it
// into a rate once it has probed the source.
render::RenderSettings render_settings(const RenderChoices& choices);

app::RenderRequest render_request(const std::string& file, const RenderChoices& choices);
app::PreviewRequest preview_request(const std::string& file, const RenderChoices& choices);

}  // namespace kestrova::cli
