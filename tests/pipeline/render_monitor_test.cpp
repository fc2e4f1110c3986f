/*
 * Checks the progress arithmetic by itself, then runs both monitors against real /bin/sh children
 * that play the part of the rendering tools. For monitor_upscaler the script prints percentage
 * lines on standard error; for monitor_interpolator it creates files in the output folder. The
 * sandbox supplies the root folder, the cancel flag and the recorder whose reports are read back
 * once the monitor returns. The result is either MonitorExited with the exit status or
 * MonitorCancelled with a message, and cancelling also deletes the work directory.
 */
#include "pipeline/render_monitor.h"

#include <gtest/gtest.h>

#include <fstream>

#include "render_sandbox.h"

namespace kestrova::pipeline {
namespace {

struct PercentCase {
  std::string line;
  double expected;
};

// Text before the number is skipped, so "frame 3: 12.5% done" gives 12.5 and not 3. Whatever can't
// be read gives 0.0, which a caller can't tell from a real zero. A comma makes the number
// unreadable: "12,5%" gives 0.0, not 5.
TEST(ParseProgressPercent, ReadsTheNumberBeforeTheFirstPercentSign) {
  const std::vector<PercentCase> cases{
      {"37.50%", 37.5},           {"frame 3: 12.5% done", 12.5}, {"no percent here", 0.0},
      {"%", 0.0},                 {"abc%", 0.0},                 {"   %", 0.0},
      {"1e1%", 10.0},             {"-5%", -5.0},                 {"first 20% then 30%", 20.0},
      {"\t 99.99%\r", 99.99},     {"100.00%", 100.0},            {"12,5%", 0.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(parse_progress_percent(c.line), c.expected) << c.line;
}

// done, total, elapsed and warmup go in; fps, eta and current are the expected results.
struct SpeedCase {
  std::uint32_t done, total;
  double elapsed, warmup;
  double fps;
  std::uint32_t eta, current;
};

TEST(EstimateSpeed, WarmupEtaAndSaturation) {
  // The rate is done / elapsed, 10 / 2.0 = 5, and the estimate is what is left over the rate, 90 /
  // 5 = 18 s. With 120 of 100 done the rate still uses 120, but the frame is capped at 100 and
  // nothing is left. At 0.05 fps the estimate is 0 although 99 frames remain, so 0 doesn't always
  // mean finished. The last row, 4294967290 / 5, shows that large totals don't overflow.
  const std::vector<SpeedCase> cases{
      {10, 100, 0.4, 0.5, 0.0, 0, 10},           // still warming up
      {10, 100, 2.0, 0.5, 5.0, 18, 10},          // 90 left at 5 fps
      {10, 100, 1.0, 1.0, 0.0, 0, 10},           // warm-up is exclusive
      {120, 100, 2.0, 0.5, 60.0, 0, 100},        // more frames than the total
      {1, 100, 20.0, 0.5, 0.05, 0, 1},           // too slow for an estimate
      {5, 4294967295u, 1.0, 0.5, 5.0, 858993458, 5},
  };
  for (const auto& c : cases) {
    SpeedEstimate s = estimate_speed(c.done, c.total, c.elapsed, c.warmup);
    EXPECT_DOUBLE_EQ(s.fps, c.fps) << c.done << "/" << c.total;
    EXPECT_EQ(s.eta_seconds, c.eta) << c.done << "/" << c.total;
    EXPECT_EQ(s.current_frame, c.current) << c.done << "/" << c.total;
  }
}

TEST(CountDirEntries, CountsEveryEntryAndNoneForAMissingFolder) {
  testing::RenderSandbox sandbox;
  fs::path folder = sandbox.root() / "listing";
  fs::create_directories(folder / "sub");
  // The temporary stream is closed at the end of the statement, so the file is complete on disk
  // before the count.
  std::ofstream(folder / "a.jpg") << "x";
  std::ofstream(folder / ".hidden") << "x";
  // The three are sub, a.jpg and .hidden. A missing folder gives no value instead of 0, which
  // keeps it apart from an empty one.
  EXPECT_EQ(count_dir_entries(folder), 3u);
  EXPECT_EQ(count_dir_entries(sandbox.root() / "missing"), std::nullopt);
}

// A child that prints the given shell text's output on standard error and makes files in `out`.
platform::ChildProcess start_script(const std::string& script, bool pipe_errors) {
  // The upscaler's monitor reads progress from standard error and needs the pipe. The
  // interpolator's counts files, so there the child keeps the parent's stream.
  auto child = platform::ChildProcess::spawn({.program = "/bin/sh",
                                              .args = {"-c", script},
                                              .stderr_mode = pipe_errors ? platform::StreamMode::Pipe
                                                                         : platform::StreamMode::Inherit});
  // An ASSERT macro can't be used here, because it returns without a value and this function has
  // to return a child.
  EXPECT_TRUE(child.ok());
  return std::move(child.value());
}

// Progress starts at 15 and spans 70, so it ends at 85. No separate upper limit is set.
const MonitorSettings kPreviewUpscaler{15.0, 70.0, std::nullopt, 0.5, std::chrono::milliseconds(0),
                                       "Operation cancelled by user"};
// Here the range is 10 + 82 = 92, and the same 92 is given as the cap.
const MonitorSettings kFullInterpolator{10.0, 82.0, 92.0, 0.5, std::chrono::milliseconds(20),
                                        "Upscale cancelled by user"};

TEST(MonitorUpscaler, PercentNeverGoesBackAndStopsAtTheSpan) {
  testing::RenderSandbox sandbox;
  fs::path work = sandbox.root() / "work";
  fs::path out = work / "out";
  fs::create_directories(out);
  // Two frames of two: the percentage lines go up and down, files appear in between.
  auto child = start_script("cd '" + out.string() +
                                "'; printf '50.00%%\\n' >&2; touch a; printf '10.00%%\\n' >&2; touch b;"
                                " printf 'no number\\n100.00%%\\r\\nlast line without newline 80%%' >&2",
                            true);
  auto outcome = monitor_upscaler(child, out, 2, work, sandbox.cancel_flag, sandbox.recorder(), kPreviewUpscaler);
  ASSERT_TRUE(std::holds_alternative<MonitorExited>(outcome));
  EXPECT_TRUE(std::get<MonitorExited>(outcome).status.success());
  auto reports = sandbox.reports();
  // One report for each line printed, including the one without a number and the last one, which
  // has no newline.
  ASSERT_EQ(reports.size(), 5u);
  double previous = 15.0;
  for (const auto& report : reports) {
    EXPECT_EQ(report.stage, "Upscaling frames...");
    EXPECT_GE(report.percent, previous);
    EXPECT_LE(report.percent, 85.0);
    EXPECT_EQ(report.total_frames, 2u);
    previous = report.percent;
  }
  // The closing 80% alone would be 15 + 0.8 × 70 = 71, but the 100% line had already reached 85
  // and progress doesn't fall.
  EXPECT_DOUBLE_EQ(reports.back().percent, 85.0);
  EXPECT_EQ(reports.back().current_frame, 2u);
}

TEST(MonitorUpscaler, ExitStatusOfAFailingChildIsReturned) {
  testing::RenderSandbox sandbox;
  fs::path work = sandbox.root() / "work";
  fs::create_directories(work / "out");
  auto child = start_script("printf '1%%\\n' >&2; exit 3", true);
  auto outcome = monitor_upscaler(child, work / "out", 1, work, sandbox.cancel_flag, sandbox.recorder(),
                                  kPreviewUpscaler);
  ASSERT_TRUE(std::holds_alternative<MonitorExited>(outcome));
  // A failing child is still MonitorExited, so callers must look at the status as well as the kind
  // of outcome.
  EXPECT_EQ(std::get<MonitorExited>(outcome).status.code, 3);
  // Failure leaves the work directory in place; cancelling removes it.
  EXPECT_TRUE(fs::exists(work));
}

TEST(MonitorUpscaler, CancelKillsTheChildAtTheNextLineAndDeletesTheWorkDirectory) {
  testing::RenderSandbox sandbox;
  fs::path work = sandbox.root() / "work";
  fs::create_directories(work / "out");
  sandbox.cancel_flag->store(true);
  // The loop has no end, so the monitor can return only by killing the child. It keeps printing
  // because the flag is noticed when a line arrives.
  auto child = start_script("while true; do printf '1%%\\n' >&2; sleep 0.05; done", true);
  auto outcome = monitor_upscaler(child, work / "out", 10, work, sandbox.cancel_flag, sandbox.recorder(),
                                  kPreviewUpscaler);
  ASSERT_TRUE(std::holds_alternative<MonitorCancelled>(outcome));
  EXPECT_EQ(std::get<MonitorCancelled>(outcome).message, "Operation cancelled by user");
  EXPECT_FALSE(child.running());
  EXPECT_FALSE(fs::exists(work));
  // The flag is checked before a line is reported, so even the first line leaves no report.
  EXPECT_TRUE(sandbox.reports().empty());
}

TEST(MonitorUpscaler, AnInvalidLineEndsReadingWithoutBlockingTheChild) {
  testing::RenderSandbox sandbox;
  fs::path work = sandbox.root() / "work";
  fs::create_directories(work / "out");
  // After the bad line the child writes far more than a pipe holds; it must still be able to end.
  auto child = start_script("printf '5%%\\n\\377\\376 bad\\n' >&2; head -c 1000000 /dev/zero | tr '\\0' 'x' >&2", true);
  auto outcome = monitor_upscaler(child, work / "out", 1, work, sandbox.cancel_flag, sandbox.recorder(),
                                  kPreviewUpscaler);
  ASSERT_TRUE(std::holds_alternative<MonitorExited>(outcome));
  // The single report is for the 5% line. The bytes 377 and 376 (octal) can't occur in UTF-8, and
  // the line holding them ends the reading without a report of its own.
  EXPECT_EQ(sandbox.reports().size(), 1u);
}

TEST(MonitorInterpolator, ReportsEachPollUpToTheCap) {
  testing::RenderSandbox sandbox;
  fs::path work = sandbox.root() / "work";
  fs::path out = work / "out";
  fs::create_directories(out);
  // Writes more frames than asked for, slowly, so that several polls see it running.
  auto child = start_script("cd '" + out.string() + "'; for i in 1 2 3 4 5 6; do touch $i; sleep 0.04; done", false);
  // Four frames are expected but six files appear, so the count has to be held at 4 and the
  // percentage at 92.
  auto outcome = monitor_interpolator(child, out, 4, 59.94, work, sandbox.cancel_flag, sandbox.recorder(),
                                      kFullInterpolator);
  ASSERT_TRUE(std::holds_alternative<MonitorExited>(outcome));
  auto reports = sandbox.reports();
  // The script runs for at least 6 × 0.04 = 0.24 s, long enough for three polls at the 20 ms
  // setting.
  ASSERT_GE(reports.size(), 3u);
  double previous = 10.0;
  for (const auto& report : reports) {
    EXPECT_EQ(report.stage, "Interpolating motion (60 FPS)...");
    EXPECT_GE(report.percent, previous);
    EXPECT_LE(report.percent, 92.0);
    EXPECT_LE(report.current_frame, 4u);
    previous = report.percent;
  }
}

TEST(MonitorInterpolator, CancelBeforeStartAndAfterAPoll) {
  for (bool before : {true, false}) {
    // Each pass needs a fresh sandbox, because cancelling leaves the flag set and the work
    // directory deleted.
    testing::RenderSandbox sandbox;
    fs::path work = sandbox.root() / "work";
    fs::create_directories(work / "out");
    if (before) sandbox.cancel_flag->store(true);
    auto child = start_script("sleep 30", false);
    auto flag = sandbox.cancel_flag;
    // With before false, the first report itself sets the flag, so the cancel arrives after a poll
    // without depending on timing.
    auto progress = [flag](core::RenderProgress) { flag->store(true); };
    auto outcome = monitor_interpolator(child, work / "out", 10, 60.0, work, sandbox.cancel_flag, progress,
                                        kFullInterpolator);
    ASSERT_TRUE(std::holds_alternative<MonitorCancelled>(outcome)) << before;
    EXPECT_EQ(std::get<MonitorCancelled>(outcome).message, "Upscale cancelled by user");
    EXPECT_FALSE(child.running());
    EXPECT_FALSE(fs::exists(work));
  }
}

TEST(MonitorInterpolator, AChildThatHasAlreadyEndedSendsNoReport) {
  testing::RenderSandbox sandbox;
  fs::path work = sandbox.root() / "work";
  fs::create_directories(work / "out");
  auto child = start_script("exit 0", false);
  (void)child.wait();
  // The child has already been waited for, yet the monitor must still get its exit status and
  // return at once.
  auto outcome = monitor_interpolator(child, work / "out", 10, 60.0, work, sandbox.cancel_flag, sandbox.recorder(),
                                      kFullInterpolator);
  ASSERT_TRUE(std::holds_alternative<MonitorExited>(outcome));
  EXPECT_TRUE(sandbox.reports().empty());
}

// Rounding affects the text shown to the user: cutting off the fraction would announce 59 for
// 59.94 and 47 for 47.5.
TEST(InterpolationStage, RoundsTheTargetHalfAwayFromZero) {
  EXPECT_EQ(interpolation_stage(59.94), "Interpolating motion (60 FPS)...");
  EXPECT_EQ(interpolation_stage(120.0), "Interpolating motion (120 FPS)...");
  EXPECT_EQ(interpolation_stage(47.5), "Interpolating motion (48 FPS)...");
}

}  // namespace
}  // namespace kestrova::pipeline
