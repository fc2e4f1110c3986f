#pragma once
// The rife.Warp layer: every channel of a picture sampled at each pixel moved by a flow.
//
// Output (x, y) samples the picture at (x + flow_x, y + flow_y) bilinearly, as RIFE's runner does
// it: x0 = floor(sample), x1 = x0 + 1, both clamped to the picture, and the weight of x1 is the
// sample minus the clamped x0 (the same for rows). A sample beyond the picture thus takes the
// border pixel's value. Samples are first limited to two pixels beyond the picture, which changes
// nothing else and keeps a wild flow (even an infinite or undefined one) from overflowing.

namespace kestrova::interpolator {

struct WarpPlanes {
  const float* const* picture;  // `channels` planes of height x width
  const float* flow_x;          // one plane each
  const float* flow_y;
  float* const* output;  // `channels` planes
  int channels = 0;
  int height = 0;
  int width = 0;
};

// Warps output rows [first_row, end_row) of every channel, sixteen or eight pixels at a time with
// gathers where the processor has AVX-512 or AVX2.
void warp_rows(const WarpPlanes& planes, int first_row, int end_row);
// The same, one pixel at a time (what processors without AVX2 run; for checking the vector forms).
void warp_rows_without_vectors(const WarpPlanes& planes, int first_row, int end_row);

// The whole picture, over the calling thread's OpenMP threads.
void warp(const WarpPlanes& planes);

}  // namespace kestrova::interpolator
