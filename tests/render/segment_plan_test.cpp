// How a video is divided into segments: exact smoothing ratios, lookaheads, and every frame of the
// whole video accounted for exactly once.

#include "render/segment_plan.h"

#include <gtest/gtest.h>

namespace kestrova::render {
namespace {

TEST(ExactSmoothingRatio, SmallFractionsWithinNtscDriftOtherwiseNone) {
  struct Case {
    double target, source;
    std::optional<FrameRatio> ratio;
  };
  const std::vector<Case> cases{
      {60, 30, FrameRatio{2, 1}},  {60, 29.97, FrameRatio{2, 1}}, {59.94, 29.97, FrameRatio{2, 1}},
      {120, 30, FrameRatio{4, 1}}, {60, 24, FrameRatio{5, 2}},    {60, 24000.0 / 1001, FrameRatio{5, 2}},
      {60, 25, FrameRatio{12, 5}}, {120, 25, FrameRatio{24, 5}},  {60, 50, FrameRatio{6, 5}},
      {60, 60, FrameRatio{1, 1}},  {60, 59.94, FrameRatio{1, 1}}, {120, 23.976, FrameRatio{5, 1}},
      {60, 17.3, std::nullopt},    {60, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exact_smoothing_ratio(c.target, c.source), c.ratio) << c.target << " from " << c.source;
  }
}

RenderPlan smoothing(double frames_rate, double target, FrameSize size = {64, 48}) {
  RenderPlan plan;
  plan.interpolating = true;
  plan.effective_fps = target;
  plan.frames_rate = frames_rate;
  plan.source = size;
  plan.scaled = size;
  return plan;
}

RenderPlan upscaling(double rate, FrameSize size) {
  RenderPlan plan;
  plan.effective_fps = rate;
  plan.frames_rate = rate;
  plan.source = size;
  plan.scaled = FrameSize{size.width * 2, size.height * 2};
  return plan;
}

TEST(PlanSegments, ExactRatiosKeepTheLengthAndAlignTheSegments) {
  SegmentPlan film = plan_segments(smoothing(24000.0 / 1001, 60), 101);
  ASSERT_TRUE(film.ratio);
  EXPECT_EQ(film.segment_frames, 100u) << "a multiple of the ratio's input frames";
  EXPECT_NEAR(film.encode_fps, 60000.0 / 1001, 1e-9) << "60 fps from NTSC film is made at 59.94";
  SegmentPlan irregular = plan_segments(smoothing(17.3, 60), 50);
  EXPECT_FALSE(irregular.ratio);
  EXPECT_EQ(irregular.encode_fps, 60.0);
  EXPECT_EQ(irregular.segment_frames, 50u);
}

TEST(PlanSegments, DefaultSizeKeepsASegmentNearAQuarterGigabyte) {
  EXPECT_EQ(plan_segments(upscaling(29.97, {720, 480}), std::nullopt).segment_frames, 304u);
  EXPECT_EQ(plan_segments(upscaling(25, {1920, 1080}), std::nullopt).segment_frames, 50u);
  EXPECT_EQ(plan_segments(upscaling(25, {64, 48}), std::nullopt).segment_frames, 4096u);
}

// Every input frame belongs to exactly one segment, the outputs add up to the whole video's, and
// a smoothing segment's runner gets exactly one step's worth of lookahead.
TEST(SegmentOf, CoversTheWholeVideoOnce) {
  struct Case {
    const char* name;
    RenderPlan plan;
    std::uint32_t segment_frames;
    std::uint32_t total;
  };
  const std::vector<Case> cases{
      {"upscaling", upscaling(25, {64, 48}), 7, 50}, {"doubling", smoothing(30, 60), 7, 50},
      {"five halves", smoothing(24, 60), 8, 51},     {"irregular", smoothing(17.3, 60), 6, 40},
      {"one segment", smoothing(30, 60), 100, 50},
  };
  for (const auto& c : cases) {
    SegmentPlan plan = plan_segments(c.plan, c.segment_frames);
    std::uint32_t next_first = 0;
    std::uint64_t outputs = 0;
    for (std::uint32_t index = 0;; ++index) {
      Segment segment = segment_of(plan, index, c.total);
      EXPECT_EQ(segment.first, next_first) << c.name << " segment " << index;
      next_first += segment.count;
      outputs += segment.outputs;
      if (!segment.last && plan.ratio) {
        EXPECT_EQ(segment.lookahead, plan.ratio->inputs) << c.name;
        EXPECT_EQ(std::uint64_t{segment.runner_outputs} * plan.ratio->inputs,
                  std::uint64_t{segment.count + segment.lookahead} * plan.ratio->outputs)
            << c.name << ": the runner's step is exactly the ratio";
      }
      if (segment.last) break;
      ASSERT_LT(index, 100u) << c.name;
    }
    EXPECT_EQ(next_first, c.total) << c.name;
    EXPECT_EQ(outputs, total_outputs(plan, c.total)) << c.name;
  }
  // The interpolator never gets a segment of one frame: such a tail joins the segment before it;
  // upscaling takes it alone.
  SegmentPlan smoothing_plan = plan_segments(smoothing(30, 60), 7);
  Segment joined = segment_of(smoothing_plan, 6, 50);
  EXPECT_TRUE(joined.last);
  EXPECT_EQ(joined.first, 42u);
  EXPECT_EQ(joined.count, 8u);
  Segment upscaled_tail = segment_of(plan_segments(upscaling(25, {64, 48}), 7), 7, 50);
  EXPECT_TRUE(upscaled_tail.last);
  EXPECT_EQ(upscaled_tail.count, 1u);
  // The whole video's outputs follow the ratio, at least one more frame than the input.
  EXPECT_EQ(total_outputs(plan_segments(smoothing(30, 60), 7), 50), 100u);
  EXPECT_EQ(total_outputs(plan_segments(smoothing(24, 60), 8), 51), 128u);
  EXPECT_EQ(total_outputs(plan_segments(smoothing(60, 60), 8), 51), 52u);
  EXPECT_EQ(total_outputs(plan_segments(upscaling(25, {64, 48}), 7), 50), 50u);
}

}  // namespace
}  // namespace kestrova::render
