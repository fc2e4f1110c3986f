/*
 * Works out which input frames each segment takes and how many restored frames it yields.
 * plan_segments fixes the ratio, the encoding rate and the segment length; full_segment and
 * segment_of then derive a segment from that plan and its number alone, so no state passes from
 * one segment to the next. Output counts are differences of one running count from the start of
 * the video, so rounding never adds up across joins. segment_of builds on full_segment and changes
 * it only near the end of the video.
 */
#include "render/segment_plan.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrova::render {
namespace {

constexpr std::uint32_t kLargestExactDenominator = 8;
constexpr double kNtscTolerance = 0.0011;  // 1001/1000 and a little
constexpr double kSegmentBytes = 256.0 * 1024 * 1024;
constexpr double kJpegBytesPerPixel = 0.15;  // quality 1 frames of restored video, measured
constexpr std::uint32_t kFewestFrames = 16;
// The interpolator needs two frames at least.
constexpr std::uint32_t kFewestInterpolated = 2;
constexpr std::uint32_t kMostFrames = 4096;
constexpr std::uint32_t kWholeVideo = std::numeric_limits<std::uint32_t>::max();

// The negated test also turns NaN into 0, and large values stop at the 32-bit maximum instead of
// wrapping in the cast.
std::uint32_t rounded(double value) {
  if (!(value > 0.0)) return 0;
  return value >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(std::llround(value));
}

double ratio_value(const SegmentPlan& plan) {
  if (!plan.interpolating) return 1.0;
  return plan.ratio ? static_cast<double>(plan.ratio->outputs) / plan.ratio->inputs : plan.irregular_ratio;
}

// Restored frames of the first `frames` input frames of the video.
std::uint64_t outputs_before(const SegmentPlan& plan, std::uint64_t frames) {
  if (!plan.interpolating) return frames;
  if (plan.ratio) {
    // Rounds to nearest in whole numbers: at 5/2, 3 input frames give (15 + 1) / 2 = 8 and 4 give
    // exactly 10. At a multiple of ratio.inputs nothing is rounded.
    return (frames * plan.ratio->outputs + plan.ratio->inputs / 2) / plan.ratio->inputs;
  }
  return static_cast<std::uint64_t>(std::llround(plan.irregular_ratio * static_cast<double>(frames)));
}

// The interpolator is asked for frames at the segment's own step; with a lookahead it makes a
// few more than the segment keeps.
std::uint32_t runner_outputs_for(const SegmentPlan& plan, const Segment& segment) {
  if (!plan.interpolating || segment.lookahead == 0) return segment.outputs;
  // At 5/2, a segment of 100 frames with a lookahead of 2 asks for 255 frames and keeps 250.
  return rounded(ratio_value(plan) * (segment.count + segment.lookahead));
}

// A whole period of an exact ratio keeps count plus lookahead a multiple of ratio.inputs, so the
// runner's frame count is a whole number and its step is the ratio itself.
std::uint32_t lookahead_of(const SegmentPlan& plan) {
  if (!plan.interpolating) return 0;
  return plan.ratio ? plan.ratio->inputs : 1;
}

}  // namespace

std::optional<FrameRatio> exact_smoothing_ratio(double target_fps, double frames_rate) {
  if (!(frames_rate > 0.0) || !(target_fps > 0.0)) return std::nullopt;
  // Tested before the fractions because it is looser than their tolerance: 59 fps from 29.97 is
  // 0.94 away from double and still becomes 2/1.
  if (std::fabs(target_fps - 2.0 * frames_rate) < 1.0) return FrameRatio{2, 1};
  double ratio = target_fps / frames_rate;
  // Smallest denominator first, so the fraction found is in lowest terms and segment lengths are
  // bound to the smallest step. For 60 from 23.976 the ratio is about 2.5025: 3/1 is too far off,
  // 5/2 is within the tolerance.
  for (std::uint32_t inputs = 1; inputs <= kLargestExactDenominator; ++inputs) {
    auto outputs = static_cast<std::uint32_t>(std::llround(ratio * inputs));
    if (outputs == 0) continue;
    double exact = static_cast<double>(outputs) / inputs;
    if (std::fabs(exact - ratio) <= ratio * kNtscTolerance) return FrameRatio{outputs, inputs};
  }
  return std::nullopt;
}

std::uint32_t default_segment_frames(FrameSize source, FrameSize restored_per_input) {
  double pixels = static_cast<double>(source.width) * source.height +
                  static_cast<double>(restored_per_input.width) * restored_per_input.height;
  // For 640x480 enlarged to 2560x1920, 5,222,400 pixels take about 783 kB per input frame, which
  // gives 342 frames. The lower bound of 1 keeps an empty size from dividing by zero.
  double frames = kSegmentBytes / std::max(1.0, pixels * kJpegBytesPerPixel);
  return static_cast<std::uint32_t>(
      std::clamp(frames, static_cast<double>(kFewestFrames), static_cast<double>(kMostFrames)));
}

SegmentPlan plan_segments(const RenderPlan& render, std::optional<std::uint32_t> segment_frames) {
  SegmentPlan plan;
  plan.interpolating = render.interpolating;
  plan.encode_fps = render.effective_fps;
  double restored_scale = 4.0;  // the upscaler always enlarges 4x
  if (render.interpolating) {
    plan.ratio = exact_smoothing_ratio(render.effective_fps, render.frames_rate);
    if (plan.ratio) {
      // An exact ratio keeps the length exactly: 60 fps from 23.976 is made at 59.94.
      plan.encode_fps = render.frames_rate * plan.ratio->outputs / plan.ratio->inputs;
    } else {
      // With no exact ratio the target rate is encoded as it is; a source rate that is not
      // positive counts as doubling, which avoids a division by zero.
      plan.irregular_ratio = render.frames_rate > 0.0 ? render.effective_fps / render.frames_rate : 2.0;
    }
    restored_scale = 1.0;
  }
  FrameSize restored{static_cast<std::uint32_t>(render.source.width * restored_scale),
                     static_cast<std::uint32_t>(render.source.height * restored_scale)};
  // A length given by the caller replaces the default and is not held to its limits of 16 and
  // 4096.
  std::uint32_t frames = segment_frames.value_or(default_segment_frames(render.source, restored));
  std::uint32_t step = plan.ratio ? plan.ratio->inputs : 1;
  // Rounds down to a multiple of the step, but never below one step: with a step of 2, 343 becomes
  // 342, and 0 or 1 becomes 2.
  plan.segment_frames = std::max(step, frames / step * step);
  return plan;
}

// The length need not be a multiple of ratio.inputs here, since the one segment starts at frame 0
// and segment_of cuts it to the total.
SegmentPlan plan_single_segment(const RenderPlan& render) {
  SegmentPlan plan = plan_segments(render, std::nullopt);
  plan.segment_frames = kWholeVideo;
  return plan;
}

Segment full_segment(const SegmentPlan& plan, std::uint32_t index) {
  Segment segment;
  segment.index = index;
  segment.first = index * plan.segment_frames;
  segment.count = plan.segment_frames;
  segment.lookahead = lookahead_of(plan);
  // At an irregular ratio of 2.3, segments of 16 frames get 37, 37 and 36 outputs, together the
  // 110 that 48 frames give; rounding each alone would give 111. The end is added in 64 bits so
  // that it cannot wrap.
  segment.outputs = static_cast<std::uint32_t>(outputs_before(plan, std::uint64_t{segment.first} + segment.count) -
                                               outputs_before(plan, segment.first));
  segment.runner_outputs = runner_outputs_for(plan, segment);
  return segment;
}

std::uint32_t total_outputs(const SegmentPlan& plan, std::uint32_t total) {
  std::uint64_t outputs = outputs_before(plan, total);
  // The interpolator always makes at least one frame more than it is given.
  if (plan.interpolating) outputs = std::max<std::uint64_t>(outputs, std::uint64_t{total} + 1);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(outputs, 0xFFFFFFFFu));
}

// segment_of applies the same threshold, so a segment taken before the total is known ends where
// it would with the total known.
std::uint32_t frames_after_segment(const SegmentPlan& plan) { return plan.interpolating ? kFewestInterpolated : 0; }

// With smoothing and 16 frames per segment, a video of 33 frames gives segment 1 the frames from
// 16 to the end, 17 of them; with 34 frames it keeps 16 and segment 2 gets the last 2.
Segment segment_of(const SegmentPlan& plan, std::uint32_t index, std::uint32_t total) {
  Segment segment = full_segment(plan, index);
  std::uint64_t end = std::uint64_t{segment.first} + segment.count;
  // The interpolator cannot work on a single frame: a tail that short joins the segment before it.
  if (end < total && total - end >= frames_after_segment(plan)) {
    // The lookahead never reaches past the end of the video.
    segment.lookahead = static_cast<std::uint32_t>(std::min<std::uint64_t>(segment.lookahead, total - end));
    // Counted again because a shortened lookahead needs fewer frames from the runner.
    segment.runner_outputs = runner_outputs_for(plan, segment);
    return segment;
  }
  segment.last = true;
  // An index past the end gets a count of 0 instead of an unsigned wrap; segment_count relies on
  // that to stop.
  segment.count = total > segment.first ? total - segment.first : 0;
  segment.lookahead = 0;
  // Takes whatever the earlier segments left of the total, including the extra frame total_outputs
  // may add, so the segments add up to it exactly.
  segment.outputs = static_cast<std::uint32_t>(total_outputs(plan, total) - outputs_before(plan, segment.first));
  segment.runner_outputs = segment.outputs;
  return segment;
}

// Walks the segments instead of dividing, because a short tail may join its neighbour: 33 frames
// in segments of 16 make three when upscaling but two when smoothing. An empty video has none.
std::uint32_t segment_count(const SegmentPlan& plan, std::uint32_t total) {
  std::uint32_t count = 0;
  while (true) {
    Segment segment = segment_of(plan, count, total);
    if (segment.count == 0) return count;
    ++count;
    if (segment.last) return count;
  }
}

}  // namespace kestrova::render
