#pragma once
// Clips whose every frame has a colour of its own, so that a frame duplicated, lost or shifted
// shows, and the comparison of two renders frame by frame.

#include <filesystem>
#include <string>
#include <vector>

#include "picture_checks.h"
#include "render_sandbox.h"

namespace kestrova::testing {

// 32x24 at `rate` for `seconds`, with a sine track; `encode` chooses the codecs and container
// options (the default: lossless-looking H.264 with AAC).
fs::path colour_clip(RenderSandbox& sandbox, const std::string& name, const std::string& rate, double seconds,
                     std::vector<std::string> encode = {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "10",
                                                        "-pix_fmt", "yuv420p"});

using Fingerprints = std::vector<Rgb>;

// Each frame's mean colour.
Fingerprints fingerprints(const fs::path& video);

// Frame by frame, the same colours (lossy encoding aside).
void expect_same_frames(const Fingerprints& segmented, const Fingerprints& whole, const std::string& label);

}  // namespace kestrova::testing
