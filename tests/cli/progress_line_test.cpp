// The command line's progress line: what a report says, in one line that fits the terminal.

#include <gtest/gtest.h>

#include "cli/progress_view.h"

namespace kestrova::cli {
namespace {

// Each case gives progress_line() a report and a width of 200, enough for the whole line, and
// compares the text exactly; the last test cuts one of them short.
struct LineCase {
  const char* name;
  core::Json report;
  std::string expected;
};

// The bar has 20 cells, so 41.2 percent fills 8 of them (8.24 rounded down) and 60 percent fills
// 12. A reused count of 0 is left out, and missing numbers show as dashes.
const LineCase kLines[] = {
    {"restoring",
     {{"stage", "Upscaling frames..."},
      {"percent", 41.2},
      {"current_frame", 74},
      {"total_frames", 181},
      {"fps", 0.94},
      {"eta_seconds", 121},
      {"reused_frames", 0}},
     "a.mp4  Upscaling frames...  ████████░░░░░░░░░░░░ 41%  74/181 frames  0.9 fps  02:01 left"},
    {"held pictures reused",
     {{"stage", "Upscaling frames..."},
      {"percent", 60.0},
      {"current_frame", 812},
      {"total_frames", 1200},
      {"fps", 2.5},
      {"eta_seconds", 155},
      {"reused_frames", 388}},
     "a.mp4  Upscaling frames...  ████████████░░░░░░░░ 60%  812/1200 frames · 388 reused  2.5 fps  02:35 left"},
    {"nothing known yet",
     {{"stage", ""}},
     "a.mp4  Processing...  ░░░░░░░░░░░░░░░░░░░░ 0%  0/-- frames  -- fps  --:-- left"},
};

TEST(ProgressLine, SaysWhatTheReportSays) {
  for (const auto& c : kLines) EXPECT_EQ(progress_line("a.mp4", c.report, 200), c.expected) << c.name;
}

TEST(ProgressLine, IsCutToTheTerminalsWidth) {
  std::string line = progress_line("a.mp4", kLines[1].report, 30);
  // The width counts characters, not bytes: 28 up to the bar and 2 of its cells make 30.
  EXPECT_EQ(line, "a.mp4  Upscaling frames...  ██");
}

}  // namespace
}  // namespace kestrova::cli
