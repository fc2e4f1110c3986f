#include "render/render_engine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

#include "render_sandbox.h"

namespace kestrova::render {
namespace {

namespace fs = std::filesystem;
using testing::probe_streams;
using testing::RenderSandbox;
using testing::stream_of;

// Parses a number that the probe reports as a JSON string.
double number(const core::Json& value) { return std::stod(value.get<std::string>()); }

// Follows one render from the file name to the last report. The expected values come from the
// clip: 40x30 times 4 is 160x120, and 2 seconds at 25 frames a second are 50 frames.
TEST(FullRender, UpscalesFourTimesAndCopiesTheSound) {
  RenderSandbox sandbox;
  auto clip = sandbox.make_clip("holiday.mov", 40, 30, "25", 2.0, true);
  fs::create_directories(sandbox.root() / "export");
  auto result = render_full_video(clip.string(), (sandbox.root() / "export").string(), 4, true, std::string("anime"),
                                  std::nullopt, sandbox.recorder(), sandbox.cancel_flag);
  ASSERT_TRUE(result.ok()) << result.error();
  // The name is built from the source's stem, the preset and the scale, and the extension turns
  // from .mov to .mp4.
  EXPECT_EQ(fs::path(result.value()), sandbox.root() / "export" / "holiday_kestrova_anime_4x.mp4");

  auto probe = probe_streams(result.value());
  auto video = stream_of(probe, "video");
  auto audio = stream_of(probe, "audio");
  ASSERT_FALSE(video.is_null());
  ASSERT_FALSE(audio.is_null());
  EXPECT_EQ(video["width"], 160);
  EXPECT_EQ(video["height"], 120);
  EXPECT_EQ(video["codec_name"], "h264");
  EXPECT_EQ(video["r_frame_rate"], "25/1");
  EXPECT_EQ(video["nb_read_frames"], "50");  // every frame, none lost at the end
  EXPECT_EQ(audio["codec_name"], "aac");
  EXPECT_NEAR(number(probe["format"]["duration"]), 2.0, 0.1);

  EXPECT_TRUE(sandbox.work_directories("kestrova_full_").empty());
  auto reports = sandbox.reports();
  // The checks below index the first two and the last two reports; with at least four these are
  // four different reports, and no index falls outside the list.
  ASSERT_GE(reports.size(), 4u);
  EXPECT_EQ(reports.front().stage, "Extracting frames...");
  EXPECT_DOUBLE_EQ(reports.front().percent, 2.0);
  EXPECT_EQ(reports.front().total_frames, 50u);
  EXPECT_EQ(reports.front().eta_seconds, 15u);
  EXPECT_EQ(reports[1].stage, "Upscaling frames...");
  EXPECT_EQ(reports[1].eta_seconds, 25u);
  EXPECT_EQ(reports[reports.size() - 2].stage, "Encoding video...");
  EXPECT_DOUBLE_EQ(reports[reports.size() - 2].percent, 94.0);
  EXPECT_EQ(reports.back().stage, "Upscale Complete!");
  EXPECT_EQ(reports.back().current_frame, 50u);
  // Progress may stand still from one report to the next, but may not go back or pass 100.
  double previous = 0;
  for (const auto& report : reports) {
    EXPECT_GE(report.percent, previous) << report.stage;
    EXPECT_LE(report.percent, 100.0);
    previous = report.percent;
  }
}

// Covers the defaults: an empty output argument puts the file beside the source, and a render
// without a preset is named vhs.
TEST(FullRender, Scale2WithoutSoundBesideTheSource) {
  RenderSandbox sandbox;
  auto clip = sandbox.make_clip("quiet.mp4", 36, 24, "30000/1001", 1.0, false);
  sandbox.set_knob("STANDIN_ARGS_LOG", (sandbox.root() / "upscaler-args.txt").string());
  auto result = render_full_video(clip.string(), "", 2, false, std::nullopt, std::nullopt, sandbox.recorder(),
                                  sandbox.cancel_flag);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(fs::path(result.value()), sandbox.root() / "quiet_kestrova_vhs_2x.mp4");
  auto probe = probe_streams(result.value());
  auto video = stream_of(probe, "video");
  EXPECT_EQ(video["width"], 72);
  EXPECT_EQ(video["height"], 48);
  EXPECT_EQ(video["r_frame_rate"], "30000/1001");
  EXPECT_TRUE(stream_of(probe, "audio").is_null());
  std::ifstream log(sandbox.root() / "upscaler-args.txt");
  std::string line;
  std::getline(log, line);
  // The text is searched as one piece, so these arguments must follow one another in this order;
  // what stands before or after them is free.
  EXPECT_NE(line.find("-n realesr-general-x4v3 -j 2:2:2 -f jpg"), std::string::npos) << line;
}

// The fps60 preset changes the rate, not the size: the width stays 48 although a scale of 2 is
// passed, and the file name carries no scale. The sound is kept here with the same false that the
// soundless test passes.
TEST(FullRender, MotionSmoothingTo60WithSound) {
  RenderSandbox sandbox;
  auto clip = sandbox.make_clip("walk.mp4", 48, 32, "30", 1.0, true);
  fs::create_directories(sandbox.root() / "out");
  // Appending an empty path leaves a trailing separator, so the folder is passed as "out/" here,
  // while the first test passes its folder without one.
  auto result = render_full_video(clip.string(), (sandbox.root() / "out" / "").string(), 2, false, std::string("fps60"),
                                  60.0, sandbox.recorder(), sandbox.cancel_flag);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(fs::path(result.value()).filename(), "walk_kestrova_60fps.mp4");
  auto probe = probe_streams(result.value());
  auto video = stream_of(probe, "video");
  EXPECT_EQ(video["width"], 48);
  EXPECT_EQ(video["r_frame_rate"], "60/1");
  EXPECT_EQ(video["nb_read_frames"], "60");
  EXPECT_FALSE(stream_of(probe, "audio").is_null());
  auto reports = sandbox.reports();
  EXPECT_EQ(reports[1].stage, "Interpolating motion (60 FPS)...");
  // The total counts the frames to be made, 1 second at 60, not the 30 of the source.
  EXPECT_EQ(reports[1].total_frames, 60u);
  EXPECT_EQ(reports[1].eta_seconds, 3u);
  EXPECT_EQ(reports.back().stage, "Motion Smoothing Complete!");
}

// One way for a render to fail. arrange runs after the clip is made and before the render, so it
// can break the sandbox's tools; error may contain {root}, which the test replaces with the
// sandbox's path.
struct FailureCase {
  std::string name;
  std::optional<std::string> preset;
  std::function<std::string(RenderSandbox&)> arrange;  // returns the output argument
  std::string error;
};

// Runs each case to its exact error text and then looks for leftovers. The cases cover tools that
// fail midway, tools and a model that are gone, and an export folder that does not exist.
TEST(FullRender, EveryFailureLeavesNoWorkDirectory) {
  const std::vector<FailureCase> cases{
      {"upscaler fails", std::nullopt,
       [](RenderSandbox& s) {
         // The clip has 10 frames, so stopping after 2 images leaves the job partly done, with
         // files in the work directory to clear away.
         s.set_knob("STANDIN_FAIL_AFTER", "2");
         return "";
       },
       "AI upscaling process failed: [err] stand-in failure after 2 images"},
      {"interpolator fails", "fps60",
       [](RenderSandbox& s) {
         s.set_knob("STANDIN_FAIL_AFTER", "2");
         return "";
       },
       "RIFE frame interpolation encountered an error: [err] stand-in failure after 2 frames"},
      {"upscaler missing", std::nullopt,
       [](RenderSandbox& s) {
         // The tool is removed, so starting it fails with the system's own error 2 and there is no
         // tool output to quote.
         s.remove_tool("realesrgan-ncnn-vulkan");
         return "";
       },
       "Failed to spawn Real-ESRGAN runner: No such file or directory (os error 2)"},
      {"interpolator missing", "fps60",
       [](RenderSandbox& s) {
         s.remove_tool("rife-ncnn-vulkan");
         return "";
       },
       "Failed to spawn RIFE runner: No such file or directory (os error 2)"},
      // Found before any work is done, not after the whole video has been restored.
      {"export folder missing", std::nullopt, [](RenderSandbox& s) { return (s.root() / "gone" / "").string(); },
       "Failed to encode final video: cannot write {root}/gone/source_kestrova_vhs_2x.mp4: No such file or "
       "directory (os error 2)"},
      {"model missing", "lowres",
       [](RenderSandbox& s) {
         // The tool itself is still there and starts, so this failure comes back as its error
         // output and not as a failure to spawn.
         fs::remove(s.tools() / "models" / "realesrgan-x4plus.bin");
         return "";
       },
       "AI upscaling process failed: [err] model file {root}/binaries/models/realesrgan-x4plus.bin not found"},
  };
  for (const auto& c : cases) {
    // Each case needs a sandbox of its own, because knobs, removed tools and deleted models would
    // otherwise carry over to the next.
    RenderSandbox sandbox;
    auto clip = sandbox.make_clip("source.mp4", 32, 24, "10", 1.0, false);
    std::string output = c.arrange(sandbox);
    auto result = render_full_video(clip.string(), output, 2, false, c.preset, std::nullopt, sandbox.recorder(),
                                    sandbox.cancel_flag);
    ASSERT_FALSE(result.ok()) << c.name;
    std::string expected = c.error;
    // Only the first {root}, six characters long, is replaced; no expected text holds more than
    // one.
    if (auto at = expected.find("{root}"); at != std::string::npos) expected.replace(at, 6, sandbox.root().string());
    EXPECT_EQ(result.error(), expected) << c.name;
    EXPECT_TRUE(sandbox.work_directories("kestrova_full_").empty()) << c.name;
  }
}

// A file that is no video and a path that does not exist must both fail before the first progress
// report. The shorter prefix kestrova_ also catches work directories of other kinds than full
// renders.
TEST(FullRender, SourceProblemsAreReportedBeforeAnyWork) {
  RenderSandbox sandbox;
  std::ofstream(sandbox.root() / "notes.txt") << "just text";
  auto not_video = render_full_video((sandbox.root() / "notes.txt").string(), "", 2, false, std::nullopt, std::nullopt,
                                     sandbox.recorder(), sandbox.cancel_flag);
  EXPECT_EQ(not_video.error(), "ffprobe failed to analyze video");
  std::string missing = (sandbox.root() / "missing.mp4").string();
  auto absent =
      render_full_video(missing, "", 2, false, std::nullopt, std::nullopt, sandbox.recorder(), sandbox.cancel_flag);
  EXPECT_EQ(absent.error(), "File does not exist: " + missing);
  EXPECT_TRUE(sandbox.reports().empty());
  EXPECT_TRUE(sandbox.work_directories("kestrova_").empty());
}

// Cancelling takes effect within a look at the tools, extraction included.
TEST(FullRender, CancellingDuringExtractionStopsIt) {
  // The stop is requested by the first report itself. Exactly one recorded report then proves that
  // the upscaling stage was not announced, and the source's folder must hold no output.
  RenderSandbox sandbox;
  auto clip = sandbox.make_clip("source.mp4", 32, 24, "10", 1.0, false);
  auto flag = sandbox.cancel_flag;
  auto record = sandbox.recorder();
  // The callback keeps its own copies of the flag and the recorder, and records the report after
  // asking for the stop, so that report is counted too.
  auto progress = [flag, record](core::RenderProgress report) {
    if (report.stage == "Extracting frames...") core::request_stop(flag, core::StopRequest::Discard);
    record(std::move(report));
  };
  auto result = render_full_video(clip.string(), "", 2, false, std::nullopt, std::nullopt, progress, flag);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Upscale cancelled by user");
  EXPECT_TRUE(sandbox.work_directories("kestrova_full_").empty());
  EXPECT_EQ(sandbox.reports().size(), 1u);
  EXPECT_FALSE(fs::exists(sandbox.root() / "source_kestrova_vhs_2x.mp4"));
  EXPECT_TRUE(fs::is_empty(sandbox.renders()));
}

TEST(FullRender, CancellingWhileUpscalingKillsTheRunner) {
  RenderSandbox sandbox;
  auto clip = sandbox.make_clip("source.mp4", 32, 24, "10", 1.0, false);
  sandbox.set_knob("STANDIN_DELAY", "0.3");
  auto flag = sandbox.cancel_flag;
  auto record = sandbox.recorder();
  // The upscaler's lines are the monitor's checkpoints: cancel once the first one has been seen.
  auto progress = [flag, record](core::RenderProgress report) {
    // The stage name alone would also match a report made before any upscaling progress; asking
    // for more than 10 percent waits until the stage has moved on.
    if (report.stage == "Upscaling frames..." && report.percent > 10.0) core::request_stop(flag, core::StopRequest::Discard);
    record(std::move(report));
  };
  auto result = render_full_video(clip.string(), "", 2, false, std::nullopt, std::nullopt, progress, flag);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Upscale cancelled by user");
  EXPECT_TRUE(sandbox.work_directories("kestrova_full_").empty());
}

// Cancelling is honoured at every stage, the final assembly too: nothing is left behind.
TEST(FullRender, CancellingDuringTheFinalAssemblyLeavesNothing) {
  RenderSandbox sandbox;
  auto clip = sandbox.make_clip("source.mp4", 32, 24, "10", 1.0, false);
  auto flag = sandbox.cancel_flag;
  // Nothing is recorded here, since only the files matter. At this stage the frames are already
  // upscaled, so a stop must clear both the work directory and any half-written output.
  auto progress = [flag](core::RenderProgress report) {
    if (report.stage == "Encoding video...") core::request_stop(flag, core::StopRequest::Discard);
  };
  auto result = render_full_video(clip.string(), "", 2, false, std::nullopt, std::nullopt, progress, flag);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Upscale cancelled by user");
  EXPECT_FALSE(fs::exists(sandbox.root() / "source_kestrova_vhs_2x.mp4"));
  EXPECT_TRUE(sandbox.work_directories("kestrova_full_").empty());
  EXPECT_TRUE(fs::is_empty(sandbox.renders()));
}

}  // namespace
}  // namespace kestrova::render
