/*
 * Spreads the outputs evenly over the inputs, keeping each pair inside the list.
 */
#include "frame_schedule.h"

#include <cmath>

namespace kestrova::interpolator {

std::vector<ScheduledFrame> schedule_frames(int inputs, int outputs) {
  std::vector<ScheduledFrame> frames;
  frames.reserve(static_cast<size_t>(outputs));
  const double scale = static_cast<double>(inputs) / outputs;
  for (int i = 0; i < outputs; ++i) {
    float moment = static_cast<float>(i * scale);
    int first = static_cast<int>(std::floor(moment));
    // With 3 inputs and 6 outputs, output 3 lies at 1.5, giving pair 1 and timestep 0.5; output 5,
    // at 2.5, is held at the last frame.
    moment -= static_cast<float>(first);
    if (first < 0) {
      first = 0;
      moment = 0.0f;
    }
    if (first >= inputs - 1) {
      first = inputs - 2;
      moment = 1.0f;
    }
    frames.push_back({first, moment});
  }
  return frames;
}

}  // namespace kestrova::interpolator
