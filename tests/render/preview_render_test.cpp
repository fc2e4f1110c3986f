#include "render/render_engine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <cmath>
#include <functional>
#include <set>

#include "colour_clip.h"
#include "render_sandbox.h"

namespace kestrova::render {
namespace {

namespace fs = std::filesystem;
using testing::probe_streams;
using testing::RenderSandbox;
using testing::stream_of;

std::vector<std::string> stages(const std::vector<core::RenderProgress>& reports) {
  std::vector<std::string> names;
  for (const auto& report : reports) {
    if (names.empty() || names.back() != report.stage) names.push_back(report.stage);
  }
  return names;
}

TEST(PreviewPipeline, UpscalesThreeSecondsAtTwiceTheSize) {
  RenderSandbox sandbox;
  auto clip = sandbox.make_clip("source.mp4", 64, 48, "30", 4.0, true);
  auto result = render_preview_clips(clip.string(), 0.5, 2, true, std::string("vhs"), std::nullopt, sandbox.recorder(),
                                     sandbox.cancel_flag);
  ASSERT_TRUE(result.ok()) << result.error();
  const auto& output = result.value();
  EXPECT_EQ(output.output_width, 128u);
  EXPECT_EQ(output.output_height, 96u);
  EXPECT_DOUBLE_EQ(output.duration, 3.0);

  auto work = sandbox.work_directories("kestrova_preview_");
  ASSERT_EQ(work.size(), 1u);
  EXPECT_EQ(fs::path(output.original_path), work[0] / "original_3s.mp4");
  EXPECT_EQ(fs::path(output.enhanced_path), work[0] / "enhanced_3s.mp4");
  // The two clips, and the record of the process they belong to; no frames.
  std::set<std::string> kept;
  for (const auto& entry : fs::directory_iterator(work[0])) kept.insert(entry.path().filename().string());
  EXPECT_EQ(kept, (std::set<std::string>{"enhanced_3s.mp4", "original_3s.mp4", "owner"}));

  auto original = stream_of(probe_streams(output.original_path), "video");
  auto enhanced = stream_of(probe_streams(output.enhanced_path), "video");
  ASSERT_FALSE(original.is_null());
  ASSERT_FALSE(enhanced.is_null());
  EXPECT_EQ(original["width"], 64);
  EXPECT_EQ(enhanced["width"], 128);
  EXPECT_EQ(enhanced["height"], 96);
  EXPECT_EQ(enhanced["nb_read_frames"], "90");
  EXPECT_EQ(enhanced["r_frame_rate"], "30/1");
  EXPECT_TRUE(stream_of(probe_streams(output.enhanced_path), "audio").is_null());

  auto reports = sandbox.reports();
  EXPECT_EQ(stages(reports), (std::vector<std::string>{"Extracting frames...", "Upscaling frames...",
                                                       "Encoding video...", "Complete!"}));
  EXPECT_DOUBLE_EQ(reports.front().percent, 5.0);
  EXPECT_EQ(reports.front().total_frames, 90u);
  EXPECT_EQ(reports.front().eta_seconds, 12u);
  EXPECT_DOUBLE_EQ(reports[1].percent, 15.0);
  EXPECT_EQ(reports[1].total_frames, 90u);
  double previous = 0;
  for (const auto& report : reports) {
    EXPECT_GE(report.percent, previous) << report.stage;
    previous = report.percent;
  }
  EXPECT_EQ(reports.back().current_frame, 90u);
  EXPECT_DOUBLE_EQ(reports.back().percent, 100.0);
}

TEST(PreviewPipeline, MotionSmoothingKeepsAnOddSourceSizeRenderable) {
  RenderSandbox sandbox;
  auto clip = sandbox.make_clip("odd.mp4", 72, 45, "25", 3.0, false);
  auto result = render_preview_clips(clip.string(), 0.0, 4, false, std::string("fps60"), 60.0, sandbox.recorder(),
                                     sandbox.cancel_flag);
  ASSERT_TRUE(result.ok()) << result.error();
  auto enhanced = stream_of(probe_streams(result.value().enhanced_path), "video");
  EXPECT_EQ(enhanced["width"], 72);
  EXPECT_EQ(enhanced["height"], 44);
  EXPECT_EQ(enhanced["r_frame_rate"], "60/1");
  EXPECT_EQ(result.value().output_width, 72u);
  EXPECT_EQ(result.value().output_height, 44u);
  auto original = stream_of(probe_streams(result.value().original_path), "video");
  EXPECT_EQ(original["height"], 44);
  auto reports = sandbox.reports();
  // About 75 frames at 25 fps: the interpolator is asked for 60 / 25 of them, and all are encoded.
  ASSERT_GE(reports.size(), 2u);
  std::uint32_t target = reports[1].total_frames;
  EXPECT_NEAR(target, 180, 3);
  // ffmpeg's image-sequence input may repeat the last frame once at the end of the clip.
  EXPECT_NEAR(std::stoi(enhanced["nb_read_frames"].get<std::string>()), target, 1);
  EXPECT_EQ(stages(reports), (std::vector<std::string>{"Extracting frames...", "Interpolating motion (60 FPS)...",
                                                       "Encoding video...", "Complete!"}));
}

struct FailureCase {
  std::string name;
  std::function<void(RenderSandbox&)> arrange;
  std::string error;
  bool work_left;
};

TEST(PreviewPipeline, FailuresGiveTheirTextsAndFollowTheCleanUpRules) {
  const std::vector<FailureCase> cases{
      {"upscaler fails", [](RenderSandbox& s) { s.set_knob("STANDIN_FAIL_AFTER", "1"); },
       "AI upscaling process encountered an error: [err] stand-in failure after 1 images", true},
      {"upscaler missing", [](RenderSandbox& s) { s.remove_tool("realesrgan-ncnn-vulkan"); },
       "Failed to spawn Real-ESRGAN runner: No such file or directory (os error 2)", true},
  };
  for (const auto& c : cases) {
    RenderSandbox sandbox;
    auto clip = sandbox.make_clip("source.mp4", 32, 24, "10", 1.0, false);
    c.arrange(sandbox);
    auto result = render_preview_clips(clip.string(), 0.0, 2, false, std::nullopt, std::nullopt, sandbox.recorder(),
                                       sandbox.cancel_flag);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_EQ(sandbox.work_directories("kestrova_preview_").size(), c.work_left ? 1u : 0u) << c.name;
  }
}

TEST(PreviewPipeline, InterpolatorFailureDeletesTheWorkDirectory) {
  RenderSandbox sandbox;
  auto clip = sandbox.make_clip("source.mp4", 32, 24, "10", 1.0, false);
  sandbox.set_knob("STANDIN_FAIL_AFTER", "2");
  auto result = render_preview_clips(clip.string(), 0.0, 2, false, std::string("fps60"), std::nullopt,
                                     sandbox.recorder(), sandbox.cancel_flag);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "RIFE motion interpolation encountered an error: [err] stand-in failure after 2 frames");
  EXPECT_TRUE(sandbox.work_directories("kestrova_preview_").empty());
}

TEST(PreviewPipeline, NotAVideoFailsBeforeAnyWork) {
  RenderSandbox sandbox;
  std::ofstream(sandbox.root() / "notes.txt") << "just text";
  auto result = render_preview_clips((sandbox.root() / "notes.txt").string(), 0.0, 2, false, std::nullopt, std::nullopt,
                                     sandbox.recorder(), sandbox.cancel_flag);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "ffprobe failed to analyze video");
  EXPECT_TRUE(sandbox.work_directories("kestrova_preview_").empty());
  EXPECT_TRUE(sandbox.reports().empty());
}

TEST(PreviewPipeline, CancelDuringTheSourceClipIsHonouredAfterIt) {
  RenderSandbox sandbox;
  auto clip = sandbox.make_clip("source.mp4", 32, 24, "10", 1.0, false);
  auto flag = sandbox.cancel_flag;
  auto record = sandbox.recorder();
  // The first report comes just before the source clip is cut: cancel then.
  auto progress = [flag, record](core::RenderProgress report) {
    core::request_stop(flag, core::StopRequest::Discard);
    record(std::move(report));
  };
  auto result = render_preview_clips(clip.string(), 0.0, 2, false, std::nullopt, std::nullopt, progress, flag);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Operation cancelled by user");
  EXPECT_TRUE(sandbox.work_directories("kestrova_preview_").empty());
  EXPECT_EQ(sandbox.reports().size(), 1u);
}

TEST(PreviewPipeline, CancelDuringInterpolationStopsWithinAPoll) {
  RenderSandbox sandbox;
  auto clip = sandbox.make_clip("source.mp4", 32, 24, "10", 1.0, false);
  sandbox.set_knob("STANDIN_DELAY", "2");
  auto flag = sandbox.cancel_flag;
  auto record = sandbox.recorder();
  auto progress = [flag, record](core::RenderProgress report) {
    if (report.stage.starts_with("Interpolating")) core::request_stop(flag, core::StopRequest::Discard);
    record(std::move(report));
  };
  auto started = std::chrono::steady_clock::now();
  auto result = render_preview_clips(clip.string(), 0.0, 2, false, std::string("fps60"), std::nullopt, progress, flag);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Operation cancelled by user");
  EXPECT_TRUE(sandbox.work_directories("kestrova_preview_").empty());
  // Not a speed figure: the stand-in would need forty seconds for its twenty frames.
  EXPECT_LT(took, std::chrono::seconds(15));
}

}  // namespace
}  // namespace kestrova::render

namespace kestrova::render {
namespace {

// --- Previews where the file's index lies ---------------------------------------------------------

struct LyingIndex {
  const char* name;
  // Makes the fixture from a clip whose every frame has a colour of its own.
  std::function<fs::path(RenderSandbox&)> make;
  double start;
  double rate;
};

void PrintTo(const LyingIndex& c, std::ostream* out) { *out << c.name; }

class PreviewWhereTheIndexLies : public ::testing::TestWithParam<LyingIndex> {};

// Both clips show exactly the frames a player shows from the moment asked for: those that decoding
// the file from its start gives there.
TEST_P(PreviewWhereTheIndexLies, ShowsThePicturesAPlayerShowsFromThatMoment) {
  const LyingIndex& c = GetParam();
  RenderSandbox sandbox;
  fs::path source = c.make(sandbox);
  // Each frame's colour: the mean of its left quarter (the coloured band where the picture is busy).
  int copies = 0;
  auto band_colours = [&](const fs::path& clip, std::vector<std::string> seek) {
    std::vector<std::string> args{"-i", clip.string()};
    args.insert(args.end(), seek.begin(), seek.end());
    args.insert(args.end(), {"-an", "-vf", "crop=iw/4:ih:0:0", "-c:v", "ffv1"});
    return testing::fingerprints(sandbox.make_with_ffmpeg("band" + std::to_string(++copies) + ".mkv", args));
  };
  // What a player shows: the file decoded from its start, the three seconds from the moment on.
  auto expected = band_colours(source, {"-ss", std::to_string(c.start), "-t", "3"});
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(std::lround(3.0 * c.rate)));

  auto preview = render_preview_clips(source.string(), c.start, 2, false, std::string("vhs"), std::nullopt,
                                      sandbox.recorder(), sandbox.cancel_flag);
  ASSERT_TRUE(preview.ok()) << preview.error();
  testing::expect_same_frames(band_colours(preview.value().original_path, {}), expected,
                              std::string(c.name) + ": original");
  testing::expect_same_frames(band_colours(preview.value().enhanced_path, {}), expected,
                              std::string(c.name) + ": restored");
}

// A transport stream of busy 160x120 pictures (a seek in it lands by byte position, the more
// roughly the more each frame weighs) with a band of a colour of its own in every frame.
fs::path busy_transport_stream(RenderSandbox& sandbox, const std::string& name, int seconds, int keyframe_interval) {
  const std::string length = ":r=25:d=" + std::to_string(seconds);
  return sandbox.make_with_ffmpeg(
      name, {"-filter_complex",
             "testsrc2=s=160x120" + length + "[busy];color=c=black:s=53x120" + length +
                 ",geq=r='mod(N*37\\,200)+20':g='mod(N*91\\,200)+20':b='mod(N*53\\,200)+20'[band];"
                 "[busy][band]overlay=0:0",
             "-an", "-c:v", "mpeg2video", "-g", std::to_string(keyframe_interval), "-bf", "2", "-q:v", "2", "-f",
             "mpegts"});
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, PreviewWhereTheIndexLies,
    ::testing::Values(
        // A transport stream has no index: a seek lands by timestamps, often after the last
        // keyframe before the moment.
        LyingIndex{"transport_stream_without_seek_points",
                   [](RenderSandbox& s) { return busy_transport_stream(s, "capture.ts", 12, 120); },
                   6.0, 25.0},
        // Keyframes further apart than the preview opens the file before the moment: the cut is
        // made again from the file's start.
        LyingIndex{"transport_stream_with_keyframes_20_seconds_apart",
                   [](RenderSandbox& s) { return busy_transport_stream(s, "broadcast.ts", 24, 500); },
                   18.0, 25.0},
        // x264's intra refresh has no keyframe after the first; remuxed from its raw stream, the
        // MP4's index calls every recovery point a keyframe.
        LyingIndex{"mp4_whose_index_calls_recovery_points_keyframes",
                   [](RenderSandbox& s) {
                     fs::path raw = testing::colour_clip(
                         s, "refresh.264", "25", 16.0,
                         {"-an", "-c:v", "libx264", "-x264-params", "keyint=50:intra-refresh=1", "-pix_fmt", "yuv420p",
                          "-bsf:v", "h264_mp4toannexb", "-f", "h264"});
                     return s.make_with_ffmpeg("refresh.mp4", {"-r", "25", "-f", "h264", "-i", raw.string(), "-c", "copy"});
                   },
                   12.0, 25.0}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace kestrova::render
