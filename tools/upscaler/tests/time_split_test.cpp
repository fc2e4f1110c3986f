// The time split's report, as -v prints it and the bench reads it back.
#include <gtest/gtest.h>

#include "runner/time_split.h"

namespace kestrova::upscaler {
namespace {

TEST(TimeSplit, ItsReportReadsBackAsWritten) {
  TimeSplit split;
  split.add(Stage::decode, 0.25);
  split.add(Stage::convolution, 1.5);
  split.add(Stage::convolution, 0.5);
  split.add(Stage::shuffle, 0.125);
  split.add_margins(0.0625);
  split.add_network_wall(1.25);
  split.set_network_threads(2);
  const std::string text = "frame_000001.jpg upscaled in 1.000 s\n" + format_time_totals(split.totals()) + "\n";
  const auto read = parse_time_totals(text);
  ASSERT_TRUE(read) << text;
  EXPECT_DOUBLE_EQ(read->at(Stage::decode), 0.25);
  EXPECT_DOUBLE_EQ(read->at(Stage::encode), 0.0);
  EXPECT_DOUBLE_EQ(read->at(Stage::convolution), 2.0);
  EXPECT_DOUBLE_EQ(read->at(Stage::shuffle), 0.125);
  EXPECT_DOUBLE_EQ(read->margins, 0.0625);
  EXPECT_DOUBLE_EQ(read->network_wall, 1.25);
  EXPECT_EQ(read->network_threads, 2);
  EXPECT_FALSE(parse_time_totals("time split: decode soon"));
  EXPECT_FALSE(parse_time_totals("no report here"));
}

// A stage run by a team of threads counts once for each of them.
TEST(TimeSplit, ATimerCountsItsThreads) {
  TimeSplit split;
  { const StageTimer timer(&split, Stage::activation, 2); }
  { const StageTimer nowhere(nullptr, Stage::activation); }
  const double counted = split.totals().at(Stage::activation);
  EXPECT_GT(counted, 0.0);
  EXPECT_LT(counted, 0.1);
}

}  // namespace
}  // namespace kestrova::upscaler
