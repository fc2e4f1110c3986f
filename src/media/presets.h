#pragma once
// The restoration presets: one table that the render pipelines, output naming, the command line
// and the page all follow (the page's copy is checked against this one by a test).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::media {

struct Preset {
  std::string_view id;          // what the page and the command line send
  std::string_view file_label;  // the word output file names use for it
  std::string_view model;       // the AI model it runs
  bool interpolates;            // motion smoothing with RIFE instead of upscaling with Real-ESRGAN
  bool deinterlace_by_default;  // the deinterlace setting a choice of this preset starts with
  std::uint32_t default_scale;  // the enlargement a render starts with
};

// In the order the page shows them. The first is the default, and what an absent or unknown
// preset means.
inline constexpr std::array<Preset, 4> kPresets{{
    {"vhs", "vhs", "realesr-general-x4v3", false, true, 2},
    {"lowres", "lowres", "realesrgan-x4plus", false, false, 2},
    {"fps60", "60fps", "rife-v4.6", true, false, 2},
    {"anime", "anime", "realesr-animevideov3", false, false, 2},
}};

inline constexpr const Preset& kDefaultPreset = kPresets[0];
inline constexpr const Preset& kMotionSmoothingPreset = kPresets[2];

// Where motion smoothing aims: a fixed rate, or twice the source's rate.
struct SmoothingTarget {
  std::string_view id;  // as the command line and the page name it: "60", "2x", "120"
  double fps;           // the rate, or 0 for twice the source's
};

inline constexpr std::array<SmoothingTarget, 3> kSmoothingTargets{{{"60", 60.0}, {"2x", 0.0}, {"120", 120.0}}};
inline constexpr std::string_view kTwiceTheSourceTarget = kSmoothingTargets[1].id;

// The preset with exactly this id (whole, case-sensitive), or none.
const Preset* find_preset(std::string_view id);

// The preset a render follows: the named one, the default for an absent or unknown id.
const Preset& preset_for(const std::optional<std::string>& id);

// The upscaler's model for a preset; an absent or unknown preset gets the general model.
std::string_view resolve_model_for_preset(const std::optional<std::string>& preset);

// True exactly for the motion-smoothing preset.
bool is_interpolation_preset(const std::optional<std::string>& preset);

// The rate a smoothing target means for a source; none for an unknown target id.
std::optional<double> smoothing_target_fps(std::string_view target_id, double source_fps);

}  // namespace kestrova::media
