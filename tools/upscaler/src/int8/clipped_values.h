#pragma once
// The values of a u8 activation that its quantizer's range does not hold, kept beside it so that
// the next convolution still computes with them.
//
// A requantizing epilogue rounds each value to its level, round(prelu(v) + zero point + offset),
// and stores it clamped to 0..255. Where the level lies outside, the excess (the level less the
// stored 0 or 255, a whole number of steps) is kept here, per row, and the next convolution adds
// weight x excess over its taps to its integer sums (ConvolutionEpilogue::add_clipped_values): its
// sums are then those of the unclamped levels, so the range need not cover the rare values far out
// in a layer's tails, and can be narrower, with finer steps for all the others.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace kestrova::upscaler {

struct ClippedValue {
  int x = 0;
  int channel = 0;
  int excess = 0;  // in steps of the quantizer
};

class ClippedValues {
 public:
  // A tile `height` rows high, no value kept.
  void reset(int height) {
    rows_.resize(static_cast<size_t>(height));
    for (auto& row : rows_) row.clear();
    released_ = 0;
  }
  // Row y is written by one thread at a time (the one computing it), its values in the order of
  // their columns, and read once it is done.
  void clear_row(int y) { rows_[static_cast<size_t>(y)].clear(); }
  void add(int y, ClippedValue value) { rows_[static_cast<size_t>(y)].push_back(value); }
  // Frees the rows above y, which nothing reads any more.
  void release_rows_before(int y) {
    for (int row = std::max(0, released_); row < std::min(y, height()); ++row)
      std::vector<ClippedValue>().swap(rows_[static_cast<size_t>(row)]);
    released_ = std::max(released_, y);
  }
  // None for a row it has not been reset to hold.
  const std::vector<ClippedValue>& row(int y) const {
    static const std::vector<ClippedValue> none;
    return static_cast<size_t>(y) < rows_.size() ? rows_[static_cast<size_t>(y)] : none;
  }
  int height() const { return static_cast<int>(rows_.size()); }

  size_t count() const {
    size_t total = 0;
    for (const auto& row : rows_) total += row.size();
    return total;
  }

 private:
  std::vector<std::vector<ClippedValue>> rows_;
  int released_ = 0;  // rows above this one have been freed
};

}  // namespace kestrova::upscaler
