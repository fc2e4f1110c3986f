#pragma once
// Held pictures: frames that show the same picture as the frame before (a drawing held for two or
// three frames, a slide, a paused screen). A render restores such a picture once and gives the
// frames that hold it the same restored picture.
//
// Frames are compared as the runner gets them (the JPEG pictures a render takes), against the last
// frame that was not held: the one whose restored picture a held frame gets. Comparing with that
// frame rather than the frame just before means that a slow change (a fade) cannot creep past
// the thresholds a frame at a time. A frame is held only when no 8x8 block of it differs from
// that picture by more than encoder noise; docs/held-pictures.md says how the thresholds
// below were measured.

#include <string>
#include <string_view>

#include "core/result.h"
#include "render/picture_difference.h"
#include "render/picture_planes.h"

namespace kestrova::render {

struct HeldPictureThresholds {
  double block_mean = 0.0;  // the largest mean absolute difference of any block, in sample levels
  double mean_shift = 0.0;  // the largest |mean signed difference| of a whole plane (a fade)
};

inline constexpr HeldPictureThresholds kHeldPictureThresholds{3.0, 0.15};

// Whether a picture that differs this much is the same picture, up to encoder noise.
bool is_same_picture(const PictureDifference& difference, const HeldPictureThresholds& thresholds);

// Decides for consecutive frames, one after another, which ones are held.
class HeldPictureTracker {
 public:
  explicit HeldPictureTracker(HeldPictureThresholds thresholds = kHeldPictureThresholds) : thresholds_(thresholds) {}

  // Looks at the next frame's JPEG picture. True: it holds the picture of the last frame that was
  // not held, and needs no restoring of its own. The first frame (and the first after restart())
  // is never held. The error says why the picture cannot be read; the tracker then starts afresh
  // with the next frame.
  core::Result<bool> look_at(std::string_view jpeg);

  // Forgets the picture compared against: the next frame is not held (a new segment starts).
  void restart();

 private:
  HeldPictureThresholds thresholds_;
  PicturePlaneDecoder decoder_;
  std::string reference_jpeg_;  // the last frame that was not held, as its JPEG bytes
  PicturePlanes reference_;     // and decoded
  PicturePlanes candidate_;
  bool has_reference_ = false;
};

}  // namespace kestrova::render
