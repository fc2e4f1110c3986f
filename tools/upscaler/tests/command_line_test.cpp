/*
 * Hands argument lists to parse_command_line and checks either the options it returns or a
 * fragment of its error text, then pins the exact text of progress lines. The lists start at the
 * first option, with no program name before it. Each parsing test asserts success or failure
 * before it reads value() or error(), because only one of the two is there to read.
 */
#include "runner/command_line.h"

#include <gtest/gtest.h>

#include "runner/progress_lines.h"

namespace kestrova::upscaler {
namespace {

TEST(CommandLine, ReadsThePipelinesArguments) {
  // The -1 after -g has to be taken as that option's value although it starts with a dash;
  // otherwise the whole list would be refused.
  auto options =
      parse_command_line({"-i", "/w/in", "-o", "/w/out", "-s", "4",   "-m", "/t/models", "-n", "realesr-general-x4v3",
                          "-j", "2:3:4", "-f", "jpg",    "-t", "200", "-g", "-1",        "-p", "fp32"});
  ASSERT_TRUE(options) << options.error();
  const auto& o = options.value();
  EXPECT_EQ(o.input, "/w/in");
  EXPECT_EQ(o.output, "/w/out");
  EXPECT_EQ(o.scale, 4);
  EXPECT_EQ(o.model_folder, "/t/models");
  EXPECT_EQ(o.model_name, "realesr-general-x4v3");
  // Three different counts, so that mixing up the order load:process:save in "2:3:4" would show.
  EXPECT_EQ(o.threads.load, 2);
  EXPECT_EQ(o.threads.process, 3);
  EXPECT_EQ(o.threads.save, 4);
  EXPECT_EQ(o.format, ImageFormat::jpg);
  EXPECT_EQ(o.tile_size, 200);
  EXPECT_EQ(o.precision, PrecisionChoice::fp32);
}

TEST(CommandLine, DefaultsFollowTheVulkanRunner) {
  auto options = parse_command_line({"-i", "a.png", "-o", "b.png"});
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(options.value().scale, 4);
  EXPECT_EQ(options.value().model_name, "realesr-animevideov3");
  EXPECT_EQ(options.value().model_folder, "models");
  EXPECT_EQ(options.value().threads.load, 1);
  EXPECT_EQ(options.value().threads.process, 2);
  // Without -f the format stays empty, which a caller can tell apart from an explicit choice.
  EXPECT_FALSE(options.value().format.has_value());
  EXPECT_EQ(options.value().precision, PrecisionChoice::automatic);
}

TEST(CommandLine, CalibrateNeedsPicturesButNoOutput) {
  auto options = parse_command_line({"--calibrate", "-i", "pictures", "-n", "realesr-general-x4v3"});
  ASSERT_TRUE(options) << options.error();
  EXPECT_TRUE(options.value().calibrate);
  EXPECT_EQ(options.value().input, "pictures");
  EXPECT_EQ(options.value().clipped_share, 0.001);
  auto wider = parse_command_line({"--calibrate", "-i", "pictures", "--clipped-share", "0.01"});
  ASSERT_TRUE(wider) << wider.error();
  // Compared exactly: the text must be read as a double, since 0.01 read as a float and widened
  // would differ.
  EXPECT_EQ(wider.value().clipped_share, 0.01);
  auto int8 = parse_command_line({"-i", "a", "-o", "b", "-p", "int8"});
  ASSERT_TRUE(int8) << int8.error();
  EXPECT_EQ(int8.value().precision, PrecisionChoice::int8);
  EXPECT_FALSE(int8.value().calibrate);
}

TEST(CommandLine, RejectsBadValues) {
  // Each error is a fragment that the message must contain. The share's limits are themselves
  // refused, so 0 and 0.5 both fail, and "1%" fails although it begins with a valid number.
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"-i", "a", "-o", "b", "-s", "8"}, "-s must be 2, 3 or 4"},
      {{"-i", "a", "-o", "b", "-t", "16"}, "-t must be 0 (automatic) or at least 32"},
      {{"-i", "a", "-o", "b", "-j", "1:0:1"}, "-j needs thread counts of at least 1"},
      {{"-i", "a", "-o", "b", "-j", "x:1:1"}, "invalid value \"x\" for -j"},
      {{"-i", "a", "-o", "b", "-p", "fp16"}, "unknown precision \"fp16\""},
      {{"-i", "a", "-o"}, "option -o needs a value"},
      {{"-i", "a", "-o", "b", "-q", "1"}, "unknown option -q"},
      {{"-i", "a", "-o", "b", "extra"}, "unexpected argument \"extra\""},
      {{"-o", "b"}, "both -i and -o are required"},
      {{"-i", "a"}, "both -i and -o are required"},
      {{"--calibrate", "-n", "x"}, "--calibrate needs -i with the pictures to calibrate with"},
      {{"--calibrate", "-i", "a", "--clipped-share", "0"}, "--clipped-share must be a share above 0 and below 0.5"},
      {{"--calibrate", "-i", "a", "--clipped-share", "0.5"}, "--clipped-share must be a share above 0 and below 0.5"},
      {{"--calibrate", "-i", "a", "--clipped-share", "1%"}, "not \"1%\""},
      {{"--calibrate", "-i", "a", "--clipped-share"}, "option --clipped-share needs a value"},
      {{"-i", "a", "-o", "b", "--clipped-share", "0.01"}, "--clipped-share goes with --calibrate"},
  };
  for (const auto& c : cases) {
    auto options = parse_command_line(c.arguments);
    // An accepted list ends the test here, before error() is read from a success; a wrong message
    // below lets the remaining cases run.
    ASSERT_FALSE(options) << c.error;
    EXPECT_NE(options.error().find(c.error), std::string::npos) << options.error();
  }
}

TEST(ProgressLines, TwoDecimalsAndAPercentSign) {
  EXPECT_EQ(format_progress_line(0), "0.00%\n");
  EXPECT_EQ(format_progress_line(37.5), "37.50%\n");
  // 100.0 keeps the division in floating point: 83.333 prints as 83.33, where integers would give
  // 83.00.
  EXPECT_EQ(format_progress_line(100.0 * 5 / 6), "83.33%\n");
}

}  // namespace
}  // namespace kestrova::upscaler
