/*
 * Checks the helpers that turn what a running tool prints and writes into progress: a percentage
 * from a line, speed and time left from frame counts, a count of folder entries, and the stage
 * text for smoothing. The tests share no state and can run in any order. Only the folder count
 * needs files, which it makes in a sandbox.
 */
#include "render/render_monitor.h"

#include <gtest/gtest.h>

#include <fstream>

#include "render_sandbox.h"

namespace kestrova::render {
namespace {

struct PercentCase {
  std::string line;
  double expected;
};

// The whole word before the sign has to be a number: "frame 3: 12.5%" gives 12.5, while "12,5%"
// gives 0 and neither 12 nor 5.
TEST(ParseProgressPercent, ReadsTheNumberBeforeTheFirstPercentSign) {
  const std::vector<PercentCase> cases{
      {"37.50%", 37.5},
      {"frame 3: 12.5% done", 12.5},
      {"no percent here", 0.0},
      {"%", 0.0},
      {"abc%", 0.0},
      {"   %", 0.0},
      {"1e1%", 10.0},
      {"-5%", -5.0},
      {"first 20% then 30%", 20.0},
      {"\t 99.99%\r", 99.99},
      {"100.00%", 100.0},
      {"12,5%", 0.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(parse_progress_percent(c.line), c.expected) << c.line;
}

struct SpeedCase {
  std::uint32_t done, total;
  double elapsed, warmup;
  double fps;
  std::uint32_t eta, current;
};

// The speed is frames over the full elapsed time, warm-up included: 10 in 2.0 s is 5 fps. Only the
// current frame is capped, so 120 of 100 still counts as 60 fps. In the last case 4294967290
// frames are left, and a fifth of that is 858993458 seconds.
TEST(EstimateSpeed, WarmupEtaAndSaturation) {
  const std::vector<SpeedCase> cases{
      {10, 100, 0.4, 0.5, 0.0, 0, 10},     // still warming up
      {10, 100, 2.0, 0.5, 5.0, 18, 10},    // 90 left at 5 fps
      {10, 100, 1.0, 1.0, 0.0, 0, 10},     // warm-up is exclusive
      {120, 100, 2.0, 0.5, 60.0, 0, 100},  // more frames than the total
      {1, 100, 20.0, 0.5, 0.05, 0, 1},     // too slow for an estimate
      {5, 4294967295u, 1.0, 0.5, 5.0, 858993458, 5},
  };
  for (const auto& c : cases) {
    SpeedEstimate s = estimate_speed(c.done, c.total, c.elapsed, c.warmup);
    EXPECT_DOUBLE_EQ(s.fps, c.fps) << c.done << "/" << c.total;
    EXPECT_EQ(s.eta_seconds, c.eta) << c.done << "/" << c.total;
    EXPECT_EQ(s.current_frame, c.current) << c.done << "/" << c.total;
  }
}

TEST(CountDirEntries, CountsEveryEntryAndNoneForAMissingFolder) {
  testing::RenderSandbox sandbox;
  fs::path folder = sandbox.root() / "listing";
  fs::create_directories(folder / "sub");
  std::ofstream(folder / "a.jpg") << "x";
  std::ofstream(folder / ".hidden") << "x";
  // The subfolder, the picture and the hidden file make three. A missing folder gives no count at
  // all, which keeps it apart from an empty one.
  EXPECT_EQ(count_dir_entries(folder), 3u);
  EXPECT_EQ(count_dir_entries(sandbox.root() / "missing"), std::nullopt);
}

// Stricter than `parse_progress_percent`: a number and its sign must fill the line apart from
// spaces, so "done 50% of" counts as a message.
TEST(ProgressLines, TellProgressFromWhatTheUpscalerSaysWhenItFails) {
  for (const char* progress : {"0.00%", "37.50%", "  100.00% ", "12.5%"})
    EXPECT_TRUE(is_progress_line(progress)) << progress;
  for (const char* other : {"[err] model file x.bin not found", "", "50", "done 50% of", "%"}) {
    EXPECT_FALSE(is_progress_line(other)) << other;
  }
}

TEST(InterpolationStage, RoundsTheTargetHalfAwayFromZero) {
  EXPECT_EQ(interpolation_stage(59.94), "Interpolating motion (60 FPS)...");
  EXPECT_EQ(interpolation_stage(120.0), "Interpolating motion (120 FPS)...");
  EXPECT_EQ(interpolation_stage(47.5), "Interpolating motion (48 FPS)...");
}

}  // namespace
}  // namespace kestrova::render
