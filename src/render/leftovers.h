#pragma once
// What killed or crashed runs left behind: frame folders in the temporary folder and temporary
// outputs beside the outputs. Each records the process that made it; a render removes those whose
// maker no longer runs before it starts, and `kestrova clean` does too.

#include <cstdint>
#include <filesystem>

namespace kestrova::render {

// Removes abandoned work folders ("kestrova_full_...", "kestrova_preview_...", "kestrova_segment_...")
// in `temp` and abandoned temporary outputs in `output_folder` (when given). Returns how many.
std::uint32_t remove_leftovers(const std::filesystem::path& temp, const std::filesystem::path& output_folder = {});

}  // namespace kestrova::render
