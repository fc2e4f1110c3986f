/*
 * Makes test clips with ffmpeg and compares two renders by colour: fingerprints reduces a video to
 * one mean colour per frame, and expect_same_frames holds two such lists against each other, frame
 * by frame.
 */
#include "colour_clip.h"

#include <gtest/gtest.h>

namespace kestrova::testing {

fs::path colour_clip(RenderSandbox& sandbox, const std::string& name, const std::string& rate, double seconds,
                     std::vector<std::string> encode) {
  // 37, 91 and 53 share no factor with 200, so the colours repeat only after 200 frames. Frame 0
  // is (20, 20, 20), frame 1 is (57, 111, 73).
  std::vector<std::string> args{"-f",
                                "lavfi",
                                "-i",
                                "color=c=black:s=32x24:r=" + rate + ":d=" + std::to_string(seconds) +
                                    ",geq=r='mod(N*37\\,200)+20':g='mod(N*91\\,200)+20':b='mod(N*53\\,200)+20'",
                                "-f",
                                "lavfi",
                                "-i",
                                "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds)};
  args.insert(args.end(), {"-c:a", "aac"});
  args.insert(args.end(), encode.begin(), encode.end());  // may choose another sound codec
  return sandbox.make_with_ffmpeg(name, args);
}

Fingerprints fingerprints(const fs::path& video) { return frame_colours(video); }

void expect_same_frames(const Fingerprints& segmented, const Fingerprints& whole, const std::string& label) {
  // Equal lengths keep the loop below within both lists.
  ASSERT_EQ(segmented.size(), whole.size()) << label;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    EXPECT_LT(delta_e(segmented[i], whole[i]), 3.0) << label << ": frame " << i;
  }
}

}  // namespace kestrova::testing
