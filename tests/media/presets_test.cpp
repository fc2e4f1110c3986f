// The preset table: which model each preset uses, what an unknown one means, and where smoothing aims.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "media/presets.h"

namespace kestrova::media {
namespace {

// Checks preset lookup from three sides: row by row through the model and interpolation functions,
// by walking kPresets for its order and defaults, and by asking smoothing_target_fps for the rate
// that a choice and a source rate give. An id that matches nothing falls back to vhs, so the
// table's first entry also decides what unknown input does.
TEST(PresetModels, FollowThePresetTable) {
  struct Case {
    std::optional<std::string> preset;
    const char* model;
    bool interpolates;
  };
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

TEST(Presets, TheTableInPageOrderWithTheDefaultFirst) {
  std::vector<std::string> ids;
  // Collecting the ids first lets one comparison check order, spelling and count, so a preset
  // added to the table fails here until it is listed.
  for (const auto& preset : kPresets) ids.emplace_back(preset.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"vhs", "lowres", "fps60", "anime"}));
  EXPECT_EQ(kDefaultPreset.id, "vhs");
  EXPECT_EQ(preset_for(std::nullopt).id, "vhs");
  EXPECT_EQ(preset_for(std::string("Anime")).id, "vhs");
  // The same unmatched id gives the default entry from preset_for but null from find_preset, so a
  // caller of find_preset has to test the pointer.
  EXPECT_EQ(find_preset("Anime"), nullptr);
  for (const auto& preset : kPresets) {
    EXPECT_EQ(preset.deinterlace_by_default, preset.id == "vhs") << preset.id;
    EXPECT_EQ(preset.default_scale, 2u) << preset.id;
  }
  EXPECT_EQ(kMotionSmoothingPreset.file_label, "60fps");
}

TEST(Presets, SmoothingTargets) {
  EXPECT_EQ(smoothing_target_fps("60", 25.0), 60.0);
  EXPECT_EQ(smoothing_target_fps("120", 25.0), 120.0);
  // "2x" multiplies the source rate, 2 × 29.97 = 59.94, while "60" and "120" ignore it. Doubling a
  // double is exact, so plain equality holds.
  EXPECT_EQ(smoothing_target_fps("2x", 29.97), 59.94);
  EXPECT_EQ(smoothing_target_fps("90", 25.0), std::nullopt);
}

}  // namespace
}  // namespace kestrova::media
