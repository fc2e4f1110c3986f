/*
 * Maps a preset's name to its model and tells motion smoothing from upscaling.
 */
#include "pipeline/preset_models.h"

namespace kestrova::pipeline {

std::string_view resolve_model_for_preset(const std::optional<std::string>& preset) {
  if (!preset) return kModelGeneral;
  if (*preset == kPresetLowRes) return kModelPhoto;
  if (*preset == kPresetAnime) return kModelAnime;
  if (*preset == kPresetMotion) return kModelInterpolation;
  // "vhs" has no branch of its own and gets the general model here.
  return kModelGeneral;
}

bool is_interpolation_preset(const std::optional<std::string>& preset) {
  return preset && *preset == kPresetMotion;
}

}  // namespace kestrova::pipeline
