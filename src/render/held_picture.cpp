/*
 * Compares the bytes first and decodes only when they differ, then measures the picture against
 * the last one not held; a picture that differs too much becomes the new reference.
 */
#include "render/held_picture.h"

#include <cmath>
#include <utility>

namespace kestrova::render {
namespace {

bool within(const PlaneDifference& plane, const HeldPictureThresholds& thresholds) {
  // The shift counts in both directions: with limits of 3.0 and 0.15, a block mean of 2.0 and a
  // shift of -0.2 fail.
  return plane.largest_block_mean <= thresholds.block_mean && std::fabs(plane.mean_shift) <= thresholds.mean_shift;
}

}  // namespace

bool is_same_picture(const PictureDifference& difference, const HeldPictureThresholds& thresholds) {
  return within(difference.luma, thresholds) && within(difference.chroma, thresholds);
}

core::Result<bool> HeldPictureTracker::look_at(std::string_view jpeg) {
  // The same bytes are the same picture (ffmpeg's encoder writes a picture the same way each time).
  if (has_reference_ && jpeg == reference_jpeg_) return true;
  auto decoded = decoder_.decode(jpeg, candidate_);
  if (!decoded) {
    restart();
    return core::make_error(decoded.error());
  }
  const bool held = has_reference_ && comparable(reference_, candidate_) &&
                    is_same_picture(measure_difference(reference_, candidate_), thresholds_);
  if (held) return true;
  // Swapping avoids copying the planes; the old reference is left as the buffer for the next
  // decode.
  std::swap(reference_, candidate_);
  reference_jpeg_.assign(jpeg);
  has_reference_ = true;
  return false;
}

void HeldPictureTracker::restart() {
  has_reference_ = false;
  reference_jpeg_.clear();
}

}  // namespace kestrova::render
