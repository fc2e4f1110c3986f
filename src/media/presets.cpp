/*
 * Looks up presets and smoothing targets in the fixed tables by linear search; the model and
 * interpolation queries go through preset_for and so share its fallback to the default.
 */
#include "media/presets.h"

namespace kestrova::media {

const Preset* find_preset(std::string_view id) {
  for (const Preset& preset : kPresets) {
    if (preset.id == id) return &preset;
  }
  return nullptr;
}

const Preset& preset_for(const std::optional<std::string>& id) {
  const Preset* found = id ? find_preset(*id) : nullptr;
  return found != nullptr ? *found : kDefaultPreset;
}

std::string_view resolve_model_for_preset(const std::optional<std::string>& preset) { return preset_for(preset).model; }

bool is_interpolation_preset(const std::optional<std::string>& preset) { return preset_for(preset).interpolates; }

std::optional<double> smoothing_target_fps(std::string_view target_id, double source_fps) {
  for (const SmoothingTarget& target : kSmoothingTargets) {
    // A rate of 0 marks the doubling target: "2x" turns 25 into 50, while "60" gives 60 for every
    // source.
    if (target.id == target_id) return target.fps > 0.0 ? target.fps : source_fps * 2.0;
  }
  return std::nullopt;
}

}  // namespace kestrova::media
