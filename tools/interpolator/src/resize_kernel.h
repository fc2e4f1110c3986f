#pragma once
// Resizing planes of 32-bit floats (the Interp layer), as ncnn does it:
//
// - bilinear: output pixel dx samples the input at (dx + 0.5) * in / out - 0.5 (or dx * (in - 1) /
//   (out - 1) with corners aligned), computed in double and rounded to float; a sample left of the
//   first pixel takes the first, one right of the last takes the last. Each output row blends two
//   input rows, each blended across first.
// - nearest: output pixel dx takes input pixel min(floor(dx * in / out), in - 1).

#include <vector>

#include "flow_network.h"

namespace kestrova::interpolator {

class PlaneResize {
 public:
  PlaneResize(ResizeMode mode, int input_height, int input_width, int output_height, int output_width,
              bool align_corners);

  // Writes output rows [first_row, end_row) of one plane.
  void run(const float* input, float* output, int first_row, int end_row) const;

  int output_height() const { return output_height_; }
  int output_width() const { return output_width_; }

 private:
  struct Taps {
    std::vector<int> first, second;      // input positions
    std::vector<float> weight, weight2;  // their weights (bilinear)
  };
  static Taps bilinear_taps(int input, int output, bool align_corners);
  static Taps nearest_taps(int input, int output);

  ResizeMode mode_;
  int input_width_, output_height_, output_width_;
  Taps columns_, rows_;
};

}  // namespace kestrova::interpolator
