/*
 * Builds the path of a rendered file from the source's name, the preset and a number, and places
 * it in the chosen folder or beside the source.
 */
#include "media/output_naming.h"

#include "core/path_parts.h"
#include "core/utf8.h"
#include "media/presets.h"
#include "platform/file_system.h"

namespace kestrova::media {
namespace {

// The preset's word in file names; a preset the table does not know is named as it was given.
std::string label_for(const std::optional<std::string>& preset) {
  if (!preset) return std::string(kDefaultPreset.file_label);
  const Preset* known = find_preset(*preset);
  return known != nullptr ? std::string(known->file_label) : *preset;
}

std::string derived_file_name(const std::string& input_path, const std::optional<std::string>& preset,
                              std::uint32_t number) {
  auto stem = core::file_stem(input_path);
  // A source name that is missing or not valid UTF-8 is replaced by "video".
  std::string base = stem && core::is_valid_utf8(*stem) ? *stem : "video";
  std::string label = label_for(preset);
  // For tape.avi, motion smoothing at 60 gives "tape_kestrova_60fps.mp4", while the default preset
  // at scale 2 gives "tape_kestrova_vhs_2x.mp4".
  if (label == kMotionSmoothingPreset.file_label) return base + "_kestrova_" + std::to_string(number) + "fps.mp4";
  return base + "_kestrova_" + label + "_" + std::to_string(number) + "x.mp4";
}

}  // namespace

std::string compute_output_path(const std::string& input_path, const std::string& output,
                                const std::optional<std::string>& preset, std::uint32_t number) {
  std::string file_name = derived_file_name(input_path, preset, number);
  if (!output.empty()) {
    // A trailing slash or backslash marks a folder even when none exists there yet; other text
    // that is not an existing folder is taken as the complete file path.
    bool names_folder = platform::is_folder(output) || output.back() == '/' || output.back() == '\\';
    return names_folder ? core::join_path(output, file_name) : output;
  }
  auto parent = core::parent_folder(input_path);
  return core::join_path(parent.value_or("."), file_name);
}

}  // namespace kestrova::media
