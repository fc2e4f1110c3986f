#pragma once
// A segment's held frames: the frames whose picture is the one of a frame before them (see
// held_picture.h). They are taken out of the folder the AI runner restores, and once it has
// restored the rest, each gets the restored picture of the frame it holds as the same bytes, under
// its own name: the encoder then finds every frame of the segment, in order, as before.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/result.h"

namespace kestrova::render {

namespace fs = std::filesystem;

struct HeldFrame {
  std::uint32_t frame = 0;  // counted over the whole video, as in the frame files' names
  std::uint32_t holds = 0;  // the frame restored in its place (never itself held)
};

// Looks at frames [first, end) of `folder` in order, the first never held, and removes the held
// ones from the folder. A frame that cannot be read or decoded is left for the runner (which says
// what is wrong with it) and is compared against from then on.
std::vector<HeldFrame> take_out_held_frames(const fs::path& folder, std::uint32_t first, std::uint32_t end);

// Gives each held frame, in `restored`, the restored picture of the frame it holds (a hard link, or
// a copy where the file system has none). The error is the system's text.
core::Status restore_held_frames(const fs::path& restored, const std::vector<HeldFrame>& held);

}  // namespace kestrova::render
