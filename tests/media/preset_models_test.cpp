// Which upscaling model each preset uses.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pipeline/preset_models.h"

namespace kestrova::pipeline {
namespace {

// Runs each row through both resolve_model_for_preset and is_interpolation_preset, so the model
// and the interpolation flag of a preset are checked together. An absent preset counts like an
// unknown one: the general model and no interpolation.
TEST(PresetModels, FollowThePresetTable) {
  struct Case {
    std::optional<std::string> preset;
    const char* model;
    bool interpolates;
  };
  // The last row passes the length 6 because a string built from the bare literal would stop at
  // the zero byte and test plain "anime", which has another model.
  const Case cases[] = {
      {std::nullopt, "realesr-general-x4v3", false},
      {"vhs", "realesr-general-x4v3", false},
      {"lowres", "realesrgan-x4plus", false},
      {"anime", "realesr-animevideov3", false},
      {"fps60", "rife-v4.6", true},
      // Whole, case-sensitive comparison; everything else gets the general model.
      {"LOWRES", "realesr-general-x4v3", false},
      {"Anime", "realesr-general-x4v3", false},
      {"60fps", "realesr-general-x4v3", false},
      {"fps60 ", "realesr-general-x4v3", false},
      {"video", "realesr-general-x4v3", false},
      {"", "realesr-general-x4v3", false},
      {std::string("anime\0", 6), "realesr-general-x4v3", false},
  };
  for (const auto& c : cases) {
    std::string shown = c.preset ? '"' + *c.preset + '"' : "absent";
    EXPECT_EQ(resolve_model_for_preset(c.preset), c.model) << shown;
    EXPECT_EQ(is_interpolation_preset(c.preset), c.interpolates) << shown;
  }
}

}  // namespace
}  // namespace kestrova::pipeline
