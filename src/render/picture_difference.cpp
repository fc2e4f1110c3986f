/*
 * Compares two pictures plane by plane and keeps the worst block of each kind. measure_difference
 * passes each pair of planes to measure_plane, which walks them in rows of blocks and has add_row
 * collect one sample row at a time, so memory is read in order. The first plane fills luma, and
 * the others share chroma. measure_difference checks no sizes itself: comparable must hold for the
 * pair first, because blocks and rows are counted from the earlier plane alone.
 */
#include "render/picture_difference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace kestrova::render {
namespace {

constexpr std::uint32_t kBlock = 8;

// One block row's sums per block column, built up one sample row at a time.
struct BlockRowSums {
  // A block has at most 64 samples that differ by at most 255 each, so its sums stay within 16320
  // and fit 32 bits.
  std::vector<std::int32_t> absolute;
  std::vector<std::int32_t> signed_sum;
  std::vector<std::int32_t> largest;
};

// `sums` needs one entry per block column, counting a narrower last one. A width of 20 gives two
// whole columns, and samples 16 to 19 go to entry 2. With a width of 24 the second loop doesn't
// run, so entry 3, past the end, isn't touched.
void add_row(const std::uint8_t* earlier, const std::uint8_t* later, std::uint32_t width, BlockRowSums& sums) {
  const std::uint32_t whole = width / kBlock;
  for (std::uint32_t column = 0; column < whole; ++column) {
    std::int32_t absolute = 0, signed_sum = 0, largest = 0;
    const std::uint8_t* a = earlier + column * kBlock;
    const std::uint8_t* b = later + column * kBlock;
    for (std::uint32_t x = 0; x < kBlock; ++x) {
      const std::int32_t d = std::int32_t{b[x]} - std::int32_t{a[x]};
      const std::int32_t magnitude = d < 0 ? -d : d;
      absolute += magnitude;
      signed_sum += d;
      largest = std::max(largest, magnitude);
    }
    sums.absolute[column] += absolute;
    sums.signed_sum[column] += signed_sum;
    sums.largest[column] = std::max(sums.largest[column], largest);
  }
  for (std::uint32_t x = whole * kBlock; x < width; ++x) {  // the narrower last block
    const std::int32_t d = std::int32_t{later[x]} - std::int32_t{earlier[x]};
    sums.absolute[whole] += std::abs(d);
    sums.signed_sum[whole] += d;
    sums.largest[whole] = std::max(sums.largest[whole], std::abs(d));
  }
}

// Folds one plane's blocks into `result`; returns the plane's signed sum.
std::int64_t measure_plane(const SamplePlane& earlier, const SamplePlane& later, PlaneDifference& result) {
  // Rounds up, so a width of 20 gives 27 / 8 = 3 columns. A width of 0 gives none, and the plane
  // adds nothing to the result.
  const std::uint32_t columns = (earlier.width + kBlock - 1) / kBlock;
  BlockRowSums sums{std::vector<std::int32_t>(columns), std::vector<std::int32_t>(columns),
                    std::vector<std::int32_t>(columns)};
  std::int64_t plane_sum = 0;
  for (std::uint32_t top = 0; top < earlier.height; top += kBlock) {
    // The sums are reused for the next row of blocks; without the reset a block would also count
    // the ones above it.
    std::fill(sums.absolute.begin(), sums.absolute.end(), 0);
    std::fill(sums.signed_sum.begin(), sums.signed_sum.end(), 0);
    std::fill(sums.largest.begin(), sums.largest.end(), 0);
    const std::uint32_t rows = std::min(kBlock, earlier.height - top);
    for (std::uint32_t y = top; y < top + rows; ++y) add_row(earlier.row(y), later.row(y), earlier.width, sums);
    for (std::uint32_t column = 0; column < columns; ++column) {
      const std::uint32_t block_width = std::min(kBlock, earlier.width - column * kBlock);
      // Edge blocks are divided by the samples they really have: one 4 wide and 8 high uses 32,
      // not 64, so its mean isn't halved.
      const double samples = double(block_width) * rows;
      result.largest_block_mean = std::max(result.largest_block_mean, sums.absolute[column] / samples);
      // Signed differences cancel out: half a block up by 10 and half down by 10 has a mean of 10
      // but a shift of 0.
      result.largest_block_shift = std::max(result.largest_block_shift, std::fabs(sums.signed_sum[column] / samples));
      result.largest_sample = std::max(result.largest_sample, static_cast<std::uint32_t>(sums.largest[column]));
      plane_sum += sums.signed_sum[column];
    }
  }
  return plane_sum;
}

double plane_mean(std::int64_t sum, const SamplePlane& plane) {
  const double samples = double(plane.width) * plane.height;
  return samples > 0.0 ? double(sum) / samples : 0.0;
}

}  // namespace

bool comparable(const PicturePlanes& a, const PicturePlanes& b) {
  if (a.width != b.width || a.height != b.height || a.planes.size() != b.planes.size()) return false;
  for (std::size_t i = 0; i < a.planes.size(); ++i) {
    if (a.planes[i].width != b.planes[i].width || a.planes[i].height != b.planes[i].height) return false;
  }
  // Pictures without planes are refused too, so measure_difference can read planes[0].
  return !a.planes.empty();
}

PictureDifference measure_difference(const PicturePlanes& earlier, const PicturePlanes& later) {
  PictureDifference difference;
  difference.luma.mean_shift =
      plane_mean(measure_plane(earlier.planes[0], later.planes[0], difference.luma), earlier.planes[0]);
  for (std::size_t i = 1; i < earlier.planes.size(); ++i) {
    double shift = plane_mean(measure_plane(earlier.planes[i], later.planes[i], difference.chroma), earlier.planes[i]);
    // Keeps the chroma shift that is larger in size, with its sign: -3 wins over 2.
    if (std::fabs(shift) > std::fabs(difference.chroma.mean_shift)) difference.chroma.mean_shift = shift;
  }
  return difference;
}

}  // namespace kestrova::render
