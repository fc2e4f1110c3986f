// Film on NTSC tape told apart from interlaced video and progressive video: from the field
// detector's counts, and from real clips that ffmpeg pulls down, interlaces or leaves alone.

#include "media/film_cadence.h"

#include <gtest/gtest.h>

#include "media/video_probe.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace kestrova::media {
namespace {

// What the detector prints at its end, as ffmpeg 5 writes it.
constexpr const char* kTelecineReport =
    "Input #0, mpeg, from 'tele.mpg':\n"
    "[Parsed_idet_0 @ 0x5617bb965600] Repeated Fields: Neither:    54 Top:    18 Bottom:    18\n"
    "[Parsed_idet_0 @ 0x5617bb965600] Single frame detection: TFF:    80 BFF:     2 Progressive:     8 "
    "Undetermined:     0\n"
    "[Parsed_idet_0 @ 0x5617bb965600] Multi frame detection: TFF:    88 BFF:     1 Progressive:     1 "
    "Undetermined:     0\n";

// The counts come from the repeat line and the multi-frame line: 88 + 1 gives the 89 interlaced
// frames, where the single-frame line would have given 82. The 90 frames agree with both 54 + 18 +
// 18 and 89 + 1.
TEST(FieldCounts, ReadFromTheDetectorsReport) {
  auto counts = field_counts_from_report(kTelecineReport);
  ASSERT_TRUE(counts.has_value());
  EXPECT_EQ(counts->repeated_none, 54u);
  EXPECT_EQ(counts->repeated_top, 18u);
  EXPECT_EQ(counts->repeated_bottom, 18u);
  EXPECT_EQ(counts->interlaced, 89u) << "multi-frame TFF and BFF together, not the single-frame counts";
  EXPECT_EQ(counts->progressive, 1u);
  EXPECT_EQ(counts->frames(), 90u);
}

TEST(FieldCounts, NoneWithoutTheDetectorsLines) {
  EXPECT_FALSE(field_counts_from_report("").has_value());
  // Repeat counts alone do not make a result; the caller gets nothing rather than zeroes for the
  // absent multi-frame counts.
  EXPECT_FALSE(field_counts_from_report("Repeated Fields: Neither: 3 Top: 1 Bottom: 1\n").has_value());
}

struct CadenceCase {
  const char* name;
  std::vector<FieldCounts> stretches;
  bool film;
};

// repeated none, top, bottom; interlaced, progressive (multi-frame)
const CadenceCase kCadences[] = {
    {"telecine throughout", {{180, 60, 60, 300, 0}, {181, 59, 60, 298, 2}}, true},
    {"telecine with tape noise hiding some repeats", {{200, 45, 55, 290, 10}}, true},
    {"a still stretch says nothing", {{180, 60, 60, 300, 0}, {300, 0, 0, 10, 290}}, true},
    {"camcorder video: every field its own moment", {{300, 0, 0, 300, 0}}, false},
    {"film cut with video", {{180, 60, 60, 300, 0}, {298, 1, 1, 300, 0}}, false},
    {"repeats of one parity only", {{200, 100, 0, 300, 0}}, false},
    {"still everywhere", {{300, 0, 0, 0, 300}}, false},
    {"too short to tell", {{10, 5, 5, 20, 0}}, false},
    {"nothing looked at", {}, false},
};

// Pulldown repeats one top and one bottom field in every five frames, so 300 frames give about 60
// of each. Noise may lower that, as 45 and 55 still pass, but both parities are needed and one
// moving stretch without repeats, such as 298, 1, 1, rejects the clip. Stretches that are almost
// all progressive are passed over, yet at least one must move.
TEST(FilmCadence, DecidedFromEveryStretchThatMoves) {
  for (const auto& c : kCadences) EXPECT_EQ(shows_film_cadence(c.stretches), c.film) << c.name;
}

// Real clips: the detector run by ffmpeg over pictures that ffmpeg pulled down or interlaced.
class FilmOnTape : public ::testing::Test {
 protected:
  std::string make(const std::string& name, const std::string& source, const std::string& filters,
                   const std::string& rate) {
    std::string file = (folder_ / name).string();
    // Every clip is encoded with the same interlaced flags and top field first, so only the
    // source, the filters and the rate differ between tests.
    auto made = test_support::run_program(
        {"ffmpeg", "-v", "error", "-y",         "-f",   "lavfi", "-i",     source,        "-t",   "3", "-vf", filters,
         "-r",     rate, "-c:v",  "mpeg2video", "-q:v", "2",     "-flags", "+ilme+ildct", "-top", "1", file});
    // EXPECT is used because ASSERT cannot return from a function that has a result.
    EXPECT_EQ(made.code, 0) << made.err;
    return file;
  }

  bool detected(const std::string& file) {
    auto source = probe_source_media(file);
    EXPECT_TRUE(source.ok()) << source.error();
    // The check on ok() must come first, so value() is not asked of a failed probe. The false
    // returned then cannot hide the problem, since the line above has already failed the test.
    return source.ok() && is_film_on_tape("ffmpeg", file, source.value());
  }

  test_support::TempFolder folder_;
};

TEST_F(FilmOnTape, PulledDownFilmIsFound) {
  // Pattern 23 holds film frames for two and three fields in turn: four frames fill ten fields, or
  // five video frames, which turns 24000/1001 into 30000/1001.
  auto file = make("film.mpg", "testsrc2=size=160x120:rate=24000/1001", "telecine=pattern=23", "30000/1001");
  EXPECT_TRUE(detected(file));
}

TEST_F(FilmOnTape, VideoInterlacedAtFieldRateIsNot) {
  // Two source frames supply the two fields of each output frame, halving 60000/1001 to 30000/1001
  // with no field repeated.
  auto file = make("camcorder.mpg", "testsrc2=size=160x120:rate=60000/1001",
                   "tinterlace=mode=interleave_top,setfield=tff", "30000/1001");
  EXPECT_FALSE(detected(file));
}

TEST_F(FilmOnTape, ProgressiveVideoIsNot) {
  auto file = make("progressive.mpg", "testsrc2=size=160x120:rate=30000/1001", "null", "30000/1001");
  EXPECT_FALSE(detected(file));
}

// Since 24 × 5/4 is exactly 30, the repeats are those of the film clip above and only the rate can
// make the answer false.
TEST_F(FilmOnTape, OnlyAtTheTapeRate) {
  // The same pulled-down film, stamped at 30 frames a second: not NTSC tape.
  auto file = make("thirty.mpg", "testsrc2=size=160x120:rate=24", "telecine=pattern=23", "30");
  EXPECT_FALSE(detected(file));
}

}  // namespace
}  // namespace kestrova::media
