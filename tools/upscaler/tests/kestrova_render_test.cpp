// A full render through `kestrova ipc` with this runner installed as the tool directory's
// realesrgan-ncnn-vulkan, as scripts/setup-tools.sh installs it on machines without a GPU.
#include <gtest/gtest.h>

#include <fstream>

#include "picture_metrics.h"
#include "run_program.h"
#include "runner/image_file.h"
#include "test_paths.h"

namespace kestrova::upscaler {
namespace {

namespace fs = std::filesystem;
using testing::run_program;

const std::string kModelFile = "realesr-animevideov3-x4";

// The text of the first JSON string after `key` in `line`; the paths here need no escapes.
std::string string_after(const std::string& line, const std::string& key) {
  const auto start = line.find(key);
  if (start == std::string::npos) return {};
  const auto end = line.find('"', start + key.size());
  return line.substr(start + key.size(), end - start - key.size());
}

// Frame 5 as a PNG picture. The render's output is tagged with its colours, and ffmpeg would
// carry its transfer as a gAMA chunk that the picture reader applies; the untagged source gets
// none, so both are written without one.
Image frame_of(const fs::path& video, const fs::path& picture) {
  auto result = run_program({"ffmpeg", "-loglevel", "error", "-y", "-i", video.string(), "-vf",
                             "select=eq(n\\,5),setparams=color_trc=unknown:color_primaries=unknown", "-frames:v", "1",
                             picture.string()});
  if (result.exit_code != 0) throw std::runtime_error("ffmpeg: " + result.err);
  return load_image(picture).value();
}

TEST(KestrovaRender, AnimePresetUpscalesAClipThroughThisRunner) {
  auto models = testing::find_model_folder(kModelFile);
  if (!models) GTEST_FAIL() << "model files " << kModelFile << " not found: run scripts/setup-tools.sh";
  testing::TemporaryFolder world;
  const fs::path tools = world.path() / "binaries";
  fs::create_directories(tools / "models");
  fs::create_symlink(testing::runner_path(), tools / "realesrgan-ncnn-vulkan");
  for (const char* extension : {".param", ".bin"})
    fs::copy_file(*models / (kModelFile + extension), tools / "models" / (kModelFile + extension));

  // Ten frames of the picture fixture as a clip.
  const fs::path clip = world.path() / "clip.mp4";
  auto made = run_program({"ffmpeg", "-loglevel", "error", "-y", "-loop", "1", "-i",
                           testing::fixture_path("fractal-field-160x120.png").string(), "-t", "0.4", "-r", "25",
                           "-pix_fmt", "yuv420p", "-c:v", "libx264", "-crf", "12", clip.string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  fs::create_directories(world.path() / "export");

  const std::string request = R"({"id":1,"cmd":"upscale_video","args":{"inputPath":")" + clip.string() +
                              R"(","outputPath":")" + (world.path() / "export").string() +
                              R"(/","scale":4,"deinterlace":false,"preset":"anime"}})"
                              "\n";
  auto run = run_program({KESTROVA_EXECUTABLE, "ipc"}, world.path(), request);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string answer = run.out.substr(run.out.rfind("{\"id\":1,"));
  const fs::path output = string_after(answer, R"({"id":1,"ok":")");
  ASSERT_FALSE(output.empty()) << run.out;
  ASSERT_TRUE(fs::exists(output)) << output;
  EXPECT_NE(run.out.find(R"("stage":"Upscaling frames...")"), std::string::npos) << run.out;

  const Image source = frame_of(clip, world.path() / "source.png");
  const Image result = frame_of(output, world.path() / "result.png");
  ASSERT_EQ(result.width, 640);
  ASSERT_EQ(result.height, 480);
  // Two lossy encodings with 4:2:0 colour lie between the pictures, so the bar is lower than for
  // the network alone; a washed-out or garbled result stays far below it.
  EXPECT_GT(testing::psnr(testing::area_downscale(result, 4), source), 28.0);
}

}  // namespace
}  // namespace kestrova::upscaler
