#pragma once
// How a render divides a video into segments of consecutive frames, each restored and encoded on
// its own, so that a whole tape needs only a few segments' frames on disk at a time and a stopped
// render can go on from the last finished segment.
//
// Upscaling treats every frame alone, so any division gives the same frames. Motion smoothing
// makes frames between neighbours: a segment also gets the first frames of the next one (its
// lookahead), and where the ratio of output to input frames is a small fraction (2, 4, 5/2, 12/5,
// ...) the segments start where an output frame falls exactly on an input frame, so every frame
// comes out as one run over the whole video would make it.

#include <cstdint>
#include <optional>

#include "render/render_plan.h"

namespace kestrova::render {

// Output frames per input frames, exactly: 2/1 doubles the rate, 5/2 takes 24 fps to 60.
struct FrameRatio {
  std::uint32_t outputs = 1;
  std::uint32_t inputs = 1;
  bool operator==(const FrameRatio&) const = default;
};

struct SegmentPlan {
  std::uint32_t segment_frames = 0;  // input frames per segment (a multiple of ratio.inputs)
  bool interpolating = false;
  std::optional<FrameRatio> ratio;  // smoothing at an exact small ratio
  double irregular_ratio = 1.0;     // smoothing otherwise: output frames per input frame
  double encode_fps = 0.0;          // the rate the restored frames are encoded at
};

struct Segment {
  std::uint32_t index = 0;
  std::uint32_t first = 0;           // its first input frame, counted from 0 over the whole video
  std::uint32_t count = 0;           // input frames that belong to it
  std::uint32_t lookahead = 0;       // frames of the next segment the interpolator gets too
  std::uint32_t outputs = 0;         // restored frames that belong to it
  std::uint32_t runner_outputs = 0;  // frames the runner is asked for (outputs, or more with a lookahead)
  bool last = false;
  bool operator==(const Segment&) const = default;
};

// The smoothing ratio for a target rate: the exact small fraction when the target is one (within
// the 1000/1001 of NTSC rates), none otherwise. Twice the rate also when the target is within 1
// fps of twice the source's.
std::optional<FrameRatio> exact_smoothing_ratio(double target_fps, double frames_rate);

// Frames per segment that keep one segment's frames (source and restored) near 256 MB.
std::uint32_t default_segment_frames(FrameSize source, FrameSize restored_per_input);

SegmentPlan plan_segments(const RenderPlan& plan, std::optional<std::uint32_t> segment_frames);

// The whole video as one segment (the preview).
SegmentPlan plan_single_segment(const RenderPlan& plan);

// Frames that must follow a segment, beyond its lookahead, before it can be taken while the total
// is not known yet: a shorter tail would join it.
std::uint32_t frames_after_segment(const SegmentPlan& plan);

// Segment `index` while the total is not known yet: a full segment.
Segment full_segment(const SegmentPlan& plan, std::uint32_t index);

// Segment `index` of a video of `total` input frames (the last one may be shorter).
Segment segment_of(const SegmentPlan& plan, std::uint32_t index, std::uint32_t total);

// Restored frames of the whole video of `total` input frames.
std::uint32_t total_outputs(const SegmentPlan& plan, std::uint32_t total);

// How many segments a video of `total` input frames has.
std::uint32_t segment_count(const SegmentPlan& plan, std::uint32_t total);

}  // namespace kestrova::render
