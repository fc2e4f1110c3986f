// Which moment each output frame shows, the output names, and the command line.

#include <gtest/gtest.h>

#include "frame_schedule.h"
#include "interpolator_command_line.h"
#include "output_pattern.h"

namespace kestrova::interpolator {
namespace {

struct ScheduleCase {
  const char* name;
  int inputs, outputs;
  // Each entry holds the index of the pair's first frame, counted from 0, and how far the moment
  // lies towards the next frame, from 0 to 1.
  std::vector<ScheduledFrame> expected;
};

void PrintTo(const ScheduleCase& c, std::ostream* out) { *out << c.name; }

class Schedule : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(Schedule, PicksThePairAndMomentOfEachOutput) {
  const ScheduleCase& c = GetParam();
  const auto frames = schedule_frames(c.inputs, c.outputs);
  // Fatal, because the loop below indexes both lists by the same position.
  ASSERT_EQ(frames.size(), c.expected.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].first, c.expected[i].first) << "output " << i;
    EXPECT_FLOAT_EQ(frames[i].timestep, c.expected[i].timestep) << "output " << i;
  }
}

// Output i, counted from 0, lies at i * inputs / outputs. Three inputs and five outputs give 0,
// 0.6, 1.2, 1.8 and 2.4; the last is past frame 2 and becomes {1, 1}. No pair starts at the last
// frame, so moment 2 is {1, 1} with three inputs ("doubling") but {2, 0} with four
// ("five_halves").
INSTANTIATE_TEST_SUITE_P(
    Ratios, Schedule,
    ::testing::Values(
        // Twice the frames: the last two outputs both show the last frame.
        ScheduleCase{"doubling", 3, 6, {{0, 0}, {0, 0.5f}, {1, 0}, {1, 0.5f}, {1, 1}, {1, 1}}},
        // 24 to 60 frames a second: every fifth output is an input frame.
        ScheduleCase{
            "five_halves",
            4,
            10,
            {{0, 0}, {0, 0.4f}, {0, 0.8f}, {1, 0.2f}, {1, 0.6f}, {2, 0}, {2, 0.4f}, {2, 0.8f}, {2, 1}, {2, 1}}},
        // A segment's frames plus the next one's first: the moments run on across the join.
        ScheduleCase{"with_lookahead", 3, 5, {{0, 0}, {0, 0.6f}, {1, 0.2f}, {1, 0.8f}, {1, 1}}},
        ScheduleCase{"fewer_outputs", 5, 3, {{0, 0}, {1, 2.0f / 3.0f}, {3, 1.0f / 3.0f}}},
        ScheduleCase{"two_frames_one_output", 2, 1, {{0, 0}}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(Schedule, MomentsAreComputedInFloatAsTheVendorsRunnerDoes) {
  // 7 / 3 in double, times 2, rounded to float: the moment of output 2 is 0.6666666 as a float
  // minus 4, not the exact 2/3.
  const auto frames = schedule_frames(7, 3);
  EXPECT_EQ(frames[2].first, 4);
  // Compared exactly, since the point is the rounding itself. Floats near 4.67 lie eight times as
  // far apart as those near 0.67, so the error made by rounding before the subtraction stays in
  // the result.
  EXPECT_EQ(frames[2].timestep, static_cast<float>(2 * (7.0 / 3)) - 4.0f);
}

struct PatternCase {
  const char* argument;
  int number;
  const char* name;
  ImageFormat format;
};

TEST(OutputPattern, NamesFramesLikeTheVendorsRunner) {
  // A bare extension, with or without its dot, stands for eight digits and that extension. The
  // format follows the extension whatever its case, while the name keeps the spelling given. A
  // width without a zero pads with spaces, and %% gives one percent sign.
  for (const PatternCase& c : {PatternCase{"%08d.jpg", 12, "00000012.jpg", ImageFormat::jpg},
                               PatternCase{"%08d.png", 1, "00000001.png", ImageFormat::png},
                               PatternCase{"jpg", 7, "00000007.jpg", ImageFormat::jpg},
                               PatternCase{"frame_%04d.JPEG", 3, "frame_0003.JPEG", ImageFormat::jpg},
                               PatternCase{"%d.png", 123, "123.png", ImageFormat::png},
                               PatternCase{"%5i_100%%.png", 42, "   42_100%.png", ImageFormat::png},
                               PatternCase{".png", 5, "00000005.png", ImageFormat::png}}) {
    auto pattern = OutputPattern::parse(c.argument);
    ASSERT_TRUE(pattern.ok()) << c.argument << ": " << pattern.error();
    EXPECT_EQ(pattern.value().file_name(c.number), c.name) << c.argument;
    EXPECT_EQ(pattern.value().format(), c.format) << c.argument;
  }
}

TEST(OutputPattern, RefusesWhatItCannotFormatSafely) {
  // A pattern needs exactly one whole-number conversion: without one, all outputs would share a
  // name, and with two there is no second number to print. %s and %n would treat the number as a
  // pointer, "../" would leave the output folder, and a width of 999 makes an overlong name.
  for (const char* argument : {"%s.jpg", "%08d%d.jpg", "frame.jpg", "%08d.webp", "%08d.bmp", "%08x.png", "%n.png",
                               "../%08d.png", "%0999d.png"}) {
    EXPECT_FALSE(OutputPattern::parse(argument).ok()) << argument;
  }
}

TEST(CommandLine, ReadsThePipelinesArguments) {
  auto options = parse_command_line(
      {"-i", "in", "-o", "out", "-n", "25", "-m", "models/rife-v4.6", "-f", "%08d.jpg", "-j", "2:2:2", "-g", "-1"});
  ASSERT_TRUE(options.ok()) << options.error();
  EXPECT_EQ(options.value().input, "in");
  EXPECT_EQ(options.value().output, "out");
  EXPECT_EQ(options.value().frame_count, 25);
  EXPECT_EQ(options.value().model_folder, "models/rife-v4.6");
  EXPECT_EQ(options.value().pattern, "%08d.jpg");
  EXPECT_EQ(options.value().threads.load, 2);
  EXPECT_EQ(options.value().threads.process, 2);
  EXPECT_EQ(options.value().threads.save, 2);
}

TEST(CommandLine, ReadsAPairAndPerDeviceThreadCounts) {
  auto options = parse_command_line(
      {"-0", "a.png", "-1", "b.png", "-o", "c.png", "-s", "0.25", "-j", "1:2,2:3", "-p", "fp32", "-v"});
  ASSERT_TRUE(options.ok()) << options.error();
  EXPECT_EQ(options.value().first_picture, "a.png");
  EXPECT_FLOAT_EQ(options.value().timestep, 0.25f);
  // "1:2,2:3" gives a processing count for each of two devices, and the option holds their sum, 2
  // + 2 = 4.
  EXPECT_EQ(options.value().threads.process, 4);
  EXPECT_EQ(options.value().precision, PrecisionChoice::fp32);
  EXPECT_TRUE(options.value().verbose);
}

TEST(CommandLine, RefusesBadArguments) {
  // The first two lack an output or an input, and the last ends before the value of -o. "2:2"
  // misses one of the three thread counts and "0:2:2" has a zero one. A pair needs both pictures
  // and cannot be combined with an input folder. A timestep of 1 is already out of range.
  const std::vector<std::vector<std::string>> cases{
      {"-i", "in"},
      {"-o", "out"},
      {"-i", "in", "-o", "out", "-n", "-3"},
      {"-i", "in", "-o", "out", "-n", "ten"},
      {"-i", "in", "-o", "out", "-j", "2:2"},
      {"-i", "in", "-o", "out", "-j", "0:2:2"},
      {"-0", "a.png", "-o", "c.png"},
      {"-0", "a.png", "-1", "b.png", "-o", "c.png", "-s", "1"},
      {"-i", "in", "-0", "a.png", "-1", "b.png", "-o", "c.png"},
      {"-i", "in", "-o", "out", "-x"},
      {"-i", "in", "-o", "out", "-u"},
      {"-i", "in", "-o", "out", "-p", "int4"},
      {"-i", "in", "-o", "out", "-q", "1"},
      {"-i", "in", "-o"},
  };
  for (const auto& arguments : cases) {
    // The arguments are joined into one line so that a failure shows which command was wrongly
    // accepted.
    std::string joined;
    for (const auto& a : arguments) joined += a + " ";
    EXPECT_FALSE(parse_command_line(arguments).ok()) << joined;
  }
}

}  // namespace
}  // namespace kestrova::interpolator
