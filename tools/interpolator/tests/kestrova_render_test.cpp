// Whole renders with `kestrova render --preset fps60` through this runner, installed as the tool
// directory's rife-ncnn-vulkan as scripts/setup-tools.sh installs it without a GPU: a render cut
// into segments interpolates across the joins and gives the frames of one unbroken run, and a
// video whose segments would leave a one-frame tail still renders (the runner, like the vendor's,
// needs two frames).

#include <gtest/gtest.h>

#include "interpolator_paths.h"
#include "picture_metrics.h"
#include "run_program.h"
#include "shared_parts.h"
#include "test_paths.h"

namespace kestrova::interpolator {
namespace {

namespace fs = std::filesystem;
using upscaler::testing::run_program;
using upscaler::testing::TemporaryFolder;

class FpsRender : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto model = testing::model_folder();
    if (!model) GTEST_FAIL() << "model files rife-v4.6 not found: run scripts/setup-tools.sh";
    const fs::path tools = world_.path() / "binaries";
    fs::create_directories(tools / "models");
    fs::create_symlink(testing::runner_path(), tools / "rife-ncnn-vulkan");
    fs::create_directory_symlink(*model, tools / "models" / "rife-v4.6");
  }

  // A camera panning over a textured scene with sound, `frames` frames at 24 fps.
  fs::path make_clip(int frames) {
    const fs::path clip = world_.path() / ("clip" + std::to_string(frames) + ".mp4");
    auto made = run_program(
        {"ffmpeg",
         "-loglevel",
         "error",
         "-y",
         "-f",
         "lavfi",
         "-i",
         "color=c=0x808080:size=320x240:rate=24,noise=alls=90:allf=u:all_seed=5,gblur=sigma=2,eq=contrast=2.5,"
         "crop=64:48:'40+3*n':'30+n'",
         "-f",
         "lavfi",
         "-i",
         "sine=frequency=440:sample_rate=48000",
         "-frames:v",
         std::to_string(frames),
         "-shortest",
         "-c:v",
         "libx264",
         "-preset",
         "ultrafast",
         "-crf",
         "8",
         "-pix_fmt",
         "yuv420p",
         "-c:a",
         "aac",
         clip.string()});
    if (made.exit_code != 0) throw std::runtime_error("ffmpeg: " + made.err);
    return clip;
  }

  // The rendered video's frames, decoded.
  std::vector<Image> render(const fs::path& clip, const std::string& folder, int segment_frames) {
    const fs::path output = world_.path() / folder;
    fs::create_directories(output);
    auto run = run_program({KESTROVA_EXECUTABLE, "render", clip.string(), "--preset", "fps60", "--no-resume",
                            "--segment-frames", std::to_string(segment_frames), "--output", output.string() + "/"},
                           world_.path());
    if (run.exit_code != 0) throw std::runtime_error("kestrova render: " + run.err + run.out);
    fs::path video;
    for (const auto& entry : fs::directory_iterator(output)) video = entry.path();
    fs::create_directories(output / "frames");
    auto frames = run_program({"ffmpeg", "-loglevel", "error", "-i", video.string(), "-pix_fmt", "rgb24",
                               (output / "frames" / "%04d.png").string()});
    if (frames.exit_code != 0) throw std::runtime_error("ffmpeg: " + frames.err);
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(output / "frames")) names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    std::vector<Image> images;
    for (const auto& name : names) images.push_back(load_image(name).value());
    return images;
  }

  TemporaryFolder world_;
};

TEST_F(FpsRender, SegmentsJoinIntoTheFramesOfOneRun) {
  const fs::path clip = make_clip(36);  // 1.5 s: 90 frames at 60 fps
  const auto whole = render(clip, "whole", 1000);
  const auto segmented = render(clip, "segmented", 8);
  ASSERT_EQ(whole.size(), 90u);
  ASSERT_EQ(segmented.size(), whole.size());
  for (size_t i = 0; i < whole.size(); ++i) {
    // Each piece is encoded on its own, so pixels differ a little; a frame lost, doubled or taken
    // from the wrong moment at a join differs by far more on this moving texture.
    EXPECT_GT(upscaler::testing::psnr(segmented[i], whole[i]), 35.0) << "frame " << i;
  }
}

TEST_F(FpsRender, AOneFrameTailJoinsTheLastSegment) {
  const fs::path clip = make_clip(25);  // segments of 8, 8 and 9 frames, never 8, 8, 8 and 1
  const auto frames = render(clip, "tail", 8);
  EXPECT_EQ(frames.size(), 63u);  // 25 frames at 24 fps shown at 60 fps
}

}  // namespace
}  // namespace kestrova::interpolator
