#pragma once
// Which two input frames, and which moment between them, each output frame shows when a folder of
// `inputs` frames becomes `outputs` frames, computed exactly as RIFE's runner computes it: output
// i (from 0) lies at i * inputs / outputs (in double, rounded to float); its whole part picks the
// first frame of the pair and the rest is the timestep. Moments before the first frame show it
// (timestep 0), and moments at or past the last frame show the last frame (the pair before it,
// timestep 1).

#include <vector>

namespace kestrova::interpolator {

struct ScheduledFrame {
  int first = 0;       // the pair is (first, first + 1), counted from 0 in name order
  float timestep = 0;  // 0 shows the first frame, 1 the second
};

// Needs inputs >= 2 and outputs >= 1.
std::vector<ScheduledFrame> schedule_frames(int inputs, int outputs);

}  // namespace kestrova::interpolator
