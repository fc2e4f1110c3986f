#pragma once
// Restoration presets and the models they use.

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::pipeline {

inline constexpr std::string_view kPresetVhs = "vhs";
inline constexpr std::string_view kPresetLowRes = "lowres";
inline constexpr std::string_view kPresetAnime = "anime";
inline constexpr std::string_view kPresetMotion = "fps60";

inline constexpr std::string_view kModelGeneral = "realesr-general-x4v3";
inline constexpr std::string_view kModelPhoto = "realesrgan-x4plus";
inline constexpr std::string_view kModelAnime = "realesr-animevideov3";
inline constexpr std::string_view kModelInterpolation = "rife-v4.6";

// Whole, case-sensitive comparison; an absent or unknown preset gets the general model.
std::string_view resolve_model_for_preset(const std::optional<std::string>& preset);

// True exactly for the motion-smoothing preset.
bool is_interpolation_preset(const std::optional<std::string>& preset);

}  // namespace kestrova::pipeline
