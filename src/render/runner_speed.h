#pragma once
// How fast this machine restores pictures with a preset's model: the AI runner timed on a few
// pictures of a known size, as the renders run it. The page turns it into the time a minute of the
// user's video takes.

#include <cstdint>
#include <string>

#include "core/cancel_flag.h"
#include "core/json.h"
#include "core/result.h"
#include "media/presets.h"

namespace kestrova::render {

struct RunnerSpeed {
  std::string preset;
  double seconds_per_frame = 0.0;  // for a picture of width x height
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

core::Json to_json(const RunnerSpeed& speed);

// Times the upscaling runner of `preset` on a few camera-like pictures of 320x240. The error is
// the failure to make the pictures or to run the runner, with its reason; motion smoothing is not
// measured ("No speed to measure for motion smoothing").
core::Result<RunnerSpeed> measure_runner_speed(const media::Preset& preset);

}  // namespace kestrova::render
