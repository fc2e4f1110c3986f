// Held pictures on synthetic pictures: the block difference sees one small change however still
// the rest is, a whole-picture shift (a fade) counts, encoder-sized noise does not; the tracker
// compares with the last frame it did not hold, so a slow change cannot creep through.

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "render/held_picture.h"
#include "render/picture_difference.h"
#include "render/picture_planes.h"

namespace kestrova::render {
namespace {

// Both sides are multiples of 16, so the chroma planes are exactly 32x24 and the JPEG needs no
// padding at its edges.
constexpr std::uint32_t kWidth = 64;
constexpr std::uint32_t kHeight = 48;

// A detailed picture: a diagonal ramp with a checker on it, 4:2:0.
PicturePlanes textured_picture() {
  // The brightest luma sample stays at or below 60 + 63 + 47 + 40 = 210, so nothing wraps in the
  // cast to a byte, and there is room for changes on top.
  PicturePlanes picture{kWidth, kHeight, {}};
  for (std::uint32_t plane = 0; plane < 3; ++plane) {
    std::uint32_t width = plane ? kWidth / 2 : kWidth, height = plane ? kHeight / 2 : kHeight;
    SamplePlane samples{width, height, std::vector<std::uint8_t>(std::size_t{width} * height)};
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        // Rows are stored without gaps, as jpeg_of requires when it passes no strides.
        samples.samples[y * width + x] =
            static_cast<std::uint8_t>(60 + x + y + ((x / 4 + y / 4) % 2) * 40 + plane * 10);
      }
    }
    picture.planes.push_back(std::move(samples));
  }
  return picture;
}

// Adds `change(x, y)` to the luma samples (or to a chroma plane's).
PicturePlanes changed(PicturePlanes picture, const std::function<int(std::uint32_t, std::uint32_t)>& change,
                      std::size_t plane = 0) {
  // The picture was taken by value, so the caller's base picture stays as it was and can be used
  // again.
  SamplePlane& samples = picture.planes[plane];
  for (std::uint32_t y = 0; y < samples.height; ++y) {
    for (std::uint32_t x = 0; x < samples.width; ++x) {
      // The sum is made in int so that a negative change or one past 255 is clamped and does not
      // wrap around.
      int value = samples.samples[y * samples.width + x] + change(x, y);
      samples.samples[y * samples.width + x] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
    }
  }
  return picture;
}

// One edit of the textured picture and whether the thresholds should still call the result the
// same; the name also becomes the test's name, so it is limited to letters, digits and
// underscores.
struct DifferenceCase {
  std::string name;
  std::function<PicturePlanes(const PicturePlanes&)> make;
  bool same;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const DifferenceCase& c, std::ostream* out) { *out << c.name; }

class HeldPictureDifference : public ::testing::TestWithParam<DifferenceCase> {};

// Makes the later picture from the earlier one, so the case's edit is the only difference between
// them. Comparability is asserted first, because the measurement is meant for pictures of equal
// size.
TEST_P(HeldPictureDifference, TellsTheSamePictureFromADifferentOne) {
  PicturePlanes earlier = textured_picture();
  PicturePlanes later = GetParam().make(earlier);
  ASSERT_TRUE(comparable(earlier, later));
  EXPECT_EQ(is_same_picture(measure_difference(earlier, later), kHeldPictureThresholds), GetParam().same);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldPictureDifference,
    ::testing::Values(DifferenceCase{"identical", [](const PicturePlanes& p) { return p; }, true},
                      DifferenceCase{"noise_of_one_level_here_and_there",
                                     [](const PicturePlanes& p) {
                                       return changed(p, [](auto x, auto y) {
                                         // One sample in five changes. Along a row the hits are
                                         // five apart, so their signs alternate: -1 at x = 0, +1
                                         // at x = 5. The noise therefore almost cancels out in the
                                         // mean.
                                         return (x * 7 + y * 13) % 5 == 0 ? ((x + y) % 2 ? 1 : -1) : 0;
                                       });
                                     },
                                     true},
                      DifferenceCase{"one_block_changed_strongly",
                                     [](const PicturePlanes& p) {
                                       return changed(p, [](auto x, auto y) {
                                         return x >= 16 && x < 24 && y >= 8 && y < 16 ? 30 : 0;
                                       });
                                     },
                                     false},
                      DifferenceCase{"a_mouth_of_four_samples",
                                     [](const PicturePlanes& p) {
                                       return changed(p, [](auto x, auto y) {
                                         // Four samples raised by 80 move the mean of the 3072
                                         // luma samples by only about 0.1, less than the one-level
                                         // brightening below, so an average over the picture could
                                         // not find this change.
                                         return x >= 40 && x < 42 && y >= 30 && y < 32 ? 80 : 0;
                                       });
                                     },
                                     false},
                      DifferenceCase{"whole_picture_one_level_brighter",
                                     [](const PicturePlanes& p) { return changed(p, [](auto, auto) { return 1; }); },
                                     false},
                      DifferenceCase{"only_the_colour_of_a_block_changed",
                                     [](const PicturePlanes& p) {
                                       // The edit goes to plane 2 and leaves the luma untouched,
                                       // so a comparison of brightness alone would miss it.
                                       return changed(
                                           p, [](auto x, auto y) { return x < 8 && y < 8 ? 20 : 0; }, 2);
                                     },
                                     false},
                      DifferenceCase{"the_narrow_edge_block_changed",
                                     [](const PicturePlanes& p) {
                                       // A single column at the right edge, eight samples high.
                                       // The upper four reach 255 and are clamped, so they rise by
                                       // 49 to 52 and not by the full 60.
                                       return changed(p, [](auto x, auto y) { return x == 63 && y >= 40 ? 60 : 0; });
                                     },
                                     false}),
    [](const auto& param_info) { return param_info.param.name; });

// Only the stated widths are altered and the samples keep their old layout, so the pictures are
// checked with comparable and not measured.
TEST(HeldPictureDifference, PicturesOfAnotherSizeAreNeverTheSame) {
  PicturePlanes a = textured_picture();
  PicturePlanes b = a;
  b.width = kWidth - 8;
  b.planes[0].width = kWidth - 8;
  EXPECT_FALSE(comparable(a, b));
}

// The planes as a 4:2:0 JPEG picture of the highest quality, as a render takes frames.
std::string jpeg_of(const PicturePlanes& picture) {
  // Returns an empty string when compression fails.
  tjhandle compressor = tjInitCompress();
  const unsigned char* planes[3] = {picture.planes[0].samples.data(), picture.planes[1].samples.data(),
                                    picture.planes[2].samples.data()};
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0 TurboJPEG allocates the output itself, which is why the bytes
  // are copied into the string before tjFree. The null strides mean that each row is as wide as
  // its plane.
  int made = tjCompressFromYUVPlanes(compressor, planes, int(kWidth), nullptr, int(kHeight), TJSAMP_420, &bytes, &size,
                                     100, 0);
  std::string jpeg = made == 0 ? std::string(reinterpret_cast<char*>(bytes), size) : std::string();
  tjFree(bytes);
  tjDestroy(compressor);
  return jpeg;
}

// Passes the frames in order through one tracker, as its answer depends on the frames before. A
// picture it cannot read fails the test but still counts as not held, so the flags stay in line
// with the frames.
std::vector<bool> held_flags(const std::vector<PicturePlanes>& frames) {
  HeldPictureTracker tracker;
  std::vector<bool> held;
  for (const auto& frame : frames) {
    auto looked = tracker.look_at(jpeg_of(frame));
    EXPECT_TRUE(looked.ok()) << looked.error();
    held.push_back(looked.ok() && looked.value());
  }
  return held;
}

// The last frame equals the first two but is not held: by then the tracker compares with b, so a
// picture seen earlier does not count as a repeat.
TEST(HeldPictureTracker, HoldsRepeatedPicturesAndNeverTheFirst) {
  PicturePlanes a = textured_picture();
  PicturePlanes b = changed(a, [](auto x, auto y) { return x >= 8 && x < 24 && y < 16 ? 40 : 0; });
  EXPECT_EQ(held_flags({a, a, b, b, b, a}), (std::vector<bool>{false, true, false, true, true, false}));
}

// A block brightening a little each frame: the fourth frame is within the noise of the one before
// but not of the last frame restored, so it is restored; a steady change of a few levels a frame
// is restored every frame.
TEST(HeldPictureTracker, ComparesWithTheLastFrameItDidNotHold) {
  std::vector<PicturePlanes> frames;
  for (int step = 0; step < 6; ++step) {
    // Each frame is made afresh from the textured picture, so the block's rise is 0, 4, 8 up to 20
    // and does not add up from frame to frame.
    frames.push_back(changed(textured_picture(), [step](auto x, auto y) { return x < 8 && y < 8 ? 4 * step : 0; }));
  }
  EXPECT_EQ(held_flags(frames), (std::vector<bool>{false, false, false, false, false, false}));
  std::vector<PicturePlanes> creeping;
  // Levels 1 and 2 are held against 0. Level 4 is only 2 above its neighbour but 4 above the 0
  // still compared with, so it is restored and becomes the new reference; 5 is then 1 away and
  // held.
  for (int level : {0, 1, 2, 4, 5}) {
    creeping.push_back(changed(textured_picture(), [level](auto x, auto y) { return x < 8 && y < 8 ? level : 0; }));
  }
  EXPECT_EQ(held_flags(creeping), (std::vector<bool>{false, true, true, false, true}));
}

// The readable frames before and after the bad one are identical, so the last would be held if the
// tracker still kept the first for comparison.
TEST(HeldPictureTracker, AnUnreadablePictureIsNotHeldAndStartsAfresh) {
  PicturePlanes a = textured_picture();
  HeldPictureTracker tracker;
  ASSERT_TRUE(tracker.look_at(jpeg_of(a)).ok());
  EXPECT_FALSE(tracker.look_at("not a picture").ok());
  auto after = tracker.look_at(jpeg_of(a));
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_FALSE(after.value()) << "the frame after an unreadable one is compared with nothing";
}

}  // namespace
}  // namespace kestrova::render
