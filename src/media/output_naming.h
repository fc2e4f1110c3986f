#pragma once
// Where a full render is written.

#include <cstdint>
#include <optional>
#include <string>

namespace kestrova::media {

// `output` is an export folder, a complete file path, or empty for the source's own folder.
// `number` is the scale factor, or the rounded frame rate for the motion-smoothing preset.
std::string compute_output_path(const std::string& input_path, const std::string& output,
                                const std::optional<std::string>& preset, std::uint32_t number);

}  // namespace kestrova::media
