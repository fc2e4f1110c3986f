// Held pictures in renders: a frame that holds the picture of the frame before is not given to the
// runner, and the output is the render that restores every frame, frame for frame, with the same
// timing; a frame that changes however little (a moving object, a fade, a one-frame caption) is
// restored. Segment joins, resumed renders and the preview follow the same rules.

#include <gtest/gtest.h>

#include <fstream>
#include <numeric>
#include <set>
#include <sstream>

#include "render/render_engine.h"
#include "render/render_job.h"
#include "render_sandbox.h"
#include "support/program_run.h"

namespace kestrova::render {
namespace {

namespace fs = std::filesystem;
using testing::RenderSandbox;

// Every frame's timing and the MD5 of its picture, as ffmpeg's framemd5 lists them.
std::vector<std::string> frame_hashes(const fs::path& video) {
  auto run = test_support::run_program(
      {"ffmpeg", "-nostdin", "-v", "error", "-i", video.string(), "-map", "0:v", "-f", "framemd5", "-"});
  EXPECT_EQ(run.code, 0) << run.err;
  std::vector<std::string> frames;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] != '#') frames.push_back(line);
  }
  return frames;
}

// How many frames the stand-in runner was given over all its runs.
std::uint32_t runner_inputs(const fs::path& log) {
  std::ifstream in(log);
  std::uint32_t total = 0;
  for (std::uint32_t count = 0; in >> count;) total += count;
  return total;
}

struct Rendered {
  std::vector<std::string> frames;
  std::uint32_t runner_inputs = 0;
};

RenderSettings settings_with(bool reuse, std::optional<std::uint32_t> segment_frames) {
  RenderSettings settings;
  settings.preset = "anime";
  settings.segment_frames = segment_frames;
  settings.reuse_held_pictures = reuse;
  settings.resume = false;
  return settings;
}

Rendered render(RenderSandbox& sandbox, const fs::path& clip, bool reuse,
                std::optional<std::uint32_t> segment_frames = std::nullopt) {
  const std::string name = reuse ? "reused" : "every_frame";
  fs::create_directories(sandbox.root() / name);
  const fs::path log = sandbox.root() / (name + ".frames");
  sandbox.set_knob("STANDIN_FRAMES_LOG", log.string());
  auto job =
      make_full_render_job(clip.string(), (sandbox.root() / name / "").string(), settings_with(reuse, segment_frames));
  EXPECT_TRUE(job.ok());
  if (!job.ok()) return {};
  auto output = render_full(job.value(), RenderCallbacks{sandbox.recorder(), {}, sandbox.cancel_flag});
  EXPECT_TRUE(output.ok()) << output.error();
  if (!output.ok()) return {};
  return {frame_hashes(output.value()), runner_inputs(log)};
}

// 160x120 at 24 frames a second for one second, lossless, from an ffmpeg filter graph; or encoded
// as given.
fs::path make_clip(RenderSandbox& sandbox, const std::string& graph,
                   std::vector<std::string> encode = {"-c:v", "ffv1", "-pix_fmt", "yuv420p"}) {
  std::vector<std::string> args{"-filter_complex", graph + ",trim=end_frame=24,setpts=N/24/TB", "-r", "24"};
  args.insert(args.end(), encode.begin(), encode.end());
  return sandbox.make_with_ffmpeg("clip.mkv", std::move(args));
}

// A still, detailed picture to hold, move things over or fade.
const std::string kStill = "testsrc2=size=160x120:rate=1,fps=24";

struct HeldCase {
  std::string name;
  std::string graph;
  std::vector<std::string> encode;
  std::uint32_t restored;  // frames the runner is given with reuse on
  bool exact;              // the output is the render of every frame, bit for bit
};

void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.name; }

class HeldPictureRender : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldPictureRender, RestoresEachPictureOnceAndGivesTheSameVideo) {
  const HeldCase& c = GetParam();
  RenderSandbox sandbox;
  fs::path clip = c.encode.empty() ? make_clip(sandbox, c.graph) : make_clip(sandbox, c.graph, c.encode);
  Rendered every = render(sandbox, clip, false);
  ASSERT_FALSE(sandbox.reports().empty());
  EXPECT_EQ(sandbox.reports().back().reused_frames, 0u);
  Rendered reused = render(sandbox, clip, true);
  ASSERT_EQ(every.frames.size(), 24u);
  EXPECT_EQ(every.runner_inputs, 24u);
  EXPECT_EQ(reused.runner_inputs, c.restored);
  // The progress counts every frame and says how many of them were reused, to the last report.
  EXPECT_EQ(sandbox.reports().back().current_frame, 24u);
  EXPECT_EQ(sandbox.reports().back().reused_frames, 24u - c.restored);
  ASSERT_EQ(reused.frames.size(), every.frames.size());
  if (c.exact) {
    EXPECT_EQ(reused.frames, every.frames);
    return;
  }
  // Under encoder noise the held frames show the restored picture of the frame they hold, not
  // their own noise: the pictures may differ, their timing may not.
  for (std::size_t i = 0; i < every.frames.size(); ++i) {
    auto timing = [](const std::string& line) { return line.substr(0, line.rfind(',')); };
    EXPECT_EQ(timing(reused.frames[i]), timing(every.frames[i])) << "frame " << i;
  }
  std::set<std::string> noisy_source(every.frames.begin(), every.frames.end());
  EXPECT_GT(noisy_source.size(), 1u) << "the fixture must carry noise between its frames";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldPictureRender,
    ::testing::Values(HeldCase{"drawing_on_twos", "testsrc2=size=160x120:rate=12,fps=24", {}, 12, true},
                      HeldCase{"drawing_on_threes", "testsrc2=size=160x120:rate=8,fps=24", {}, 8, true},
                      HeldCase{"still_under_encoder_noise",
                               kStill,
                               {"-c:v", "mpeg4", "-q:v", "6", "-g", "4", "-pix_fmt", "yuv420p"},
                               1,
                               false},
                      HeldCase{"small_object_moving_two_pixels",
                               kStill + "[bg];color=c=0xc04040:size=8x8:rate=24[box];[bg][box]overlay=x=40+2*n:y=50",
                               {},
                               24,
                               true},
                      HeldCase{"slow_fade", kStill + ",fade=out:st=0:d=4", {}, 24, true},
                      HeldCase{"caption_for_one_frame",
                               kStill + ",drawbox=x=50:y=90:w=60:h=10:color=white:t=fill:enable='eq(n\\,10)'",
                               {},
                               3,
                               true}),
    [](const auto& param_info) { return param_info.param.name; });

// Segments start afresh: a held pair cut by a join is restored on both sides, and the joined video
// is the same as the one of the same segments with every frame restored (each segment is encoded
// apart, so the comparison is between renders of the same segments).
TEST(HeldPictureRender, AcrossSegmentJoins) {
  RenderSandbox sandbox;
  fs::path clip = make_clip(sandbox, "testsrc2=size=160x120:rate=12,fps=24");
  Rendered every = render(sandbox, clip, false, 5);
  Rendered reused = render(sandbox, clip, true, 5);
  // Segments of frames 0-4, 5-9, 10-14, 15-19, 20-23; pictures change on even frames.
  EXPECT_EQ(reused.runner_inputs, 3u + 3 + 3 + 3 + 2);
  EXPECT_EQ(reused.frames, every.frames);
}

TEST(HeldPictureRender, AResumedRenderGivesTheSameVideo) {
  RenderSandbox sandbox;
  fs::path clip = make_clip(sandbox, "testsrc2=size=160x120:rate=8,fps=24");
  Rendered every = render(sandbox, clip, false, 6);

  RenderSettings settings = settings_with(true, 6);
  settings.resume = true;
  fs::create_directories(sandbox.root() / "resumed");
  auto job = make_full_render_job(clip.string(), (sandbox.root() / "resumed" / "").string(), settings);
  ASSERT_TRUE(job.ok());
  sandbox.set_knob("STANDIN_FAIL_SEGMENT", "segment_000002");
  auto failed = render_full(job.value(), RenderCallbacks{sandbox.recorder(), {}, sandbox.cancel_flag});
  ASSERT_FALSE(failed.ok());
  sandbox.set_knob("STANDIN_FAIL_SEGMENT", "none");
  sandbox.set_knob("STANDIN_FRAMES_LOG", (sandbox.root() / "resumed.frames").string());
  std::vector<std::string> notices;
  auto resumed = render_full(
      job.value(), RenderCallbacks{sandbox.recorder(), [&](const std::string& text) { notices.push_back(text); },
                                   sandbox.cancel_flag});
  ASSERT_TRUE(resumed.ok()) << resumed.error();
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.front(), "Resuming from segment 3 (12 frames already restored)");
  // Segments 3 and 4 (frames 12-17, 18-23), pictures changing every third frame.
  EXPECT_EQ(runner_inputs(sandbox.root() / "resumed.frames"), 2u + 2);
  EXPECT_EQ(frame_hashes(resumed.value()), every.frames);
}

TEST(HeldPictureRender, ThePreviewRestoresEachPictureOnce) {
  RenderSandbox sandbox;
  fs::path clip = make_clip(sandbox, "testsrc2=size=160x120:rate=12,fps=24");
  std::vector<std::vector<std::string>> clips;
  for (bool reuse : {false, true}) {
    const fs::path log = sandbox.root() / (reuse ? "reused.frames" : "every.frames");
    sandbox.set_knob("STANDIN_FRAMES_LOG", log.string());
    auto job = make_preview_job(clip.string(), 0.0, settings_with(reuse, std::nullopt));
    ASSERT_TRUE(job.ok());
    auto preview = render_preview(job.value(), RenderCallbacks{sandbox.recorder(), {}, sandbox.cancel_flag});
    ASSERT_TRUE(preview.ok()) << preview.error();
    EXPECT_EQ(runner_inputs(log), reuse ? 12u : 24u);
    clips.push_back(frame_hashes(preview.value().enhanced_path));
  }
  ASSERT_EQ(clips[0].size(), 24u);
  EXPECT_EQ(clips[1], clips[0]);
}

// The command line says how many frames were reused, and restores every frame when told --no-reuse.
TEST(HeldPictureRender, TheCommandLineCanRestoreEveryFrame) {
  RenderSandbox sandbox;
  fs::path clip = make_clip(sandbox, "testsrc2=size=160x120:rate=12,fps=24");
  for (bool reuse : {true, false}) {
    const fs::path log = sandbox.root() / (reuse ? "reused.frames" : "every.frames");
    sandbox.set_knob("STANDIN_FRAMES_LOG", log.string());
    std::vector<std::string> command{KESTROVA_EXECUTABLE,
                                     "render",
                                     clip.string(),
                                     "--preset",
                                     "anime",
                                     "--no-resume",
                                     "--output",
                                     (sandbox.root() / (reuse ? "reused" : "every") / "").string()};
    if (!reuse) command.push_back("--no-reuse");
    auto run = test_support::run_program(command);
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(runner_inputs(log), reuse ? 12u : 24u);
    const bool told = run.out.find("12 of 24 frames held the picture of the frame before") != std::string::npos;
    EXPECT_EQ(told, reuse) << run.out;
  }
}

}  // namespace
}  // namespace kestrova::render
