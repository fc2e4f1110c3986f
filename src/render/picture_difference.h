#pragma once
// How much two pictures of one size differ, block by block: each plane is cut into blocks of 8x8
// samples (the JPEG's own blocks; smaller at the right and bottom edges), and each block's
// difference is summed up three ways. A picture's difference is its worst block's, so that one
// small change (a mouth, a caption, a ball) stands out however still the rest of the picture is.

#include <cstdint>

#include "render/picture_planes.h"

namespace kestrova::render {

// The worst blocks of one kind of plane (luma, or both chroma planes together). Differences are in
// 8-bit sample levels.
struct PlaneDifference {
  double largest_block_mean = 0.0;   // the largest mean absolute difference of a block
  double largest_block_shift = 0.0;  // the largest |mean signed difference| of a block (brightness moved)
  std::uint32_t largest_sample = 0;  // the largest absolute difference of one sample
  double mean_shift = 0.0;           // the mean signed difference over the whole plane (a fade)
};

struct PictureDifference {
  PlaneDifference luma;
  PlaneDifference chroma;
};

// Pictures of different sizes or plane layouts differ by definition: none.
bool comparable(const PicturePlanes& a, const PicturePlanes& b);

// `later` against `earlier`; both must be comparable.
PictureDifference measure_difference(const PicturePlanes& earlier, const PicturePlanes& later);

}  // namespace kestrova::render
