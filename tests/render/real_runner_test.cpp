// End-to-end renders through the real AI runners of the development tool directory (filled by
// scripts/setup-tools.sh), on tiny clips.

#include <gtest/gtest.h>

#include "render/render_engine.h"
#include "render/runner_speed.h"
#include "render_sandbox.h"
#include "support/test_files.h"

namespace kestrova::testing {
namespace {

const fs::path kTools = fs::path(KESTROVA_SOURCE_DIR) / "binaries";

// Points the sandbox's tool directory at the real runner `name` and the models it needs.
bool use_real_runner(RenderSandbox& sandbox, const std::string& name) {
  if (!fs::exists(kTools / name)) {
    ADD_FAILURE() << "no " << name << " in " << kTools << ": run scripts/setup-tools.sh";
    return false;
  }
  sandbox.remove_tool(name);
  fs::create_symlink(kTools / name, sandbox.tools() / name);
  if (!fs::exists(sandbox.tools() / "vendor"))
    fs::create_directory_symlink(kTools / "vendor", sandbox.tools() / "vendor");
  fs::remove_all(sandbox.tools() / "models");
  fs::create_directory_symlink(kTools / "models", sandbox.tools() / "models");
  return true;
}

TEST(RealRunners, MotionSmoothingWithRifeKeepsTheSound) {
  RenderSandbox sandbox;
  if (!use_real_runner(sandbox, "rife-ncnn-vulkan")) return;
  auto clip = sandbox.make_clip("tiny.mp4", 64, 48, "10", 0.8, true);
  auto result = render::render_full_video(clip.string(), "", 2, false, std::string("fps60"), 60.0, sandbox.recorder(),
                                            sandbox.cancel_flag);
  ASSERT_TRUE(result.ok()) << result.error();
  auto probe = probe_streams(result.value());
  auto video = stream_of(probe, "video");
  EXPECT_EQ(video["width"], 64);
  EXPECT_EQ(video["height"], 48);
  EXPECT_EQ(video["r_frame_rate"], "60/1");
  EXPECT_EQ(video["nb_read_frames"], "48");  // 8 frames at 10 fps become 6 × 8
  auto audio = stream_of(probe, "audio");
  ASSERT_FALSE(audio.is_null());
  EXPECT_EQ(audio["codec_name"], "aac");
  EXPECT_TRUE(sandbox.work_directories("kestrova_full_").empty());
}

// Every upscaling preset's model comes with the project: none may be missing from a plain clone.
class RealUpscaler : public ::testing::TestWithParam<std::string> {};

TEST_P(RealUpscaler, UpscalesWithThePresetsModel) {
  RenderSandbox sandbox;
  if (!use_real_runner(sandbox, "realesrgan-ncnn-vulkan")) return;
  auto clip = sandbox.make_clip("tiny.mp4", 32, 24, "10", 0.3, false);
  auto result = render::render_full_video(clip.string(), "", 4, false, GetParam(), std::nullopt, sandbox.recorder(),
                                            sandbox.cancel_flag);
  ASSERT_TRUE(result.ok()) << result.error();
  auto video = stream_of(probe_streams(result.value()), "video");
  EXPECT_EQ(video["width"], 128);
  EXPECT_EQ(video["height"], 96);
  EXPECT_EQ(video["nb_read_frames"], "3");
}

INSTANTIATE_TEST_SUITE_P(Presets, RealUpscaler, ::testing::Values("vhs", "lowres", "anime"));

}  // namespace
}  // namespace kestrova::testing

namespace kestrova::testing {
namespace {

// The runner is timed as the renders run it: four pictures of 320x240 through the preset's model.
TEST(RunnerSpeed, TimesThePresetsRunnerOnPicturesOfAKnownSize) {
  RenderSandbox sandbox;
  sandbox.set_knob("STANDIN_DELAY", "0.2");
  sandbox.set_knob("STANDIN_ARGS_LOG", (sandbox.root() / "args.txt").string());
  auto speed = render::measure_runner_speed(media::preset_for(std::string("lowres")));
  ASSERT_TRUE(speed.ok()) << speed.error();
  EXPECT_EQ(speed.value().preset, "lowres");
  EXPECT_EQ(speed.value().width, 320u);
  EXPECT_EQ(speed.value().height, 240u);
  EXPECT_GE(speed.value().seconds_per_frame, 0.2) << "each stand-in picture takes 0.2 s";
  EXPECT_NE(test_support::read_file(sandbox.root() / "args.txt").find("-n realesrgan-x4plus"), std::string::npos);
  EXPECT_TRUE(sandbox.work_directories("kestrova_speed_").empty());

  sandbox.remove_tool("realesrgan-ncnn-vulkan");
  auto missing = render::measure_runner_speed(media::preset_for(std::string("vhs")));
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().starts_with("Failed to spawn Real-ESRGAN runner")) << missing.error();
  EXPECT_FALSE(render::measure_runner_speed(media::preset_for(std::string("fps60"))).ok());
}

}  // namespace
}  // namespace kestrova::testing
