// The quality gate: on pairs of pictures the model never saw, the frames this runner makes are
// within 35 dB PSNR of those the vendor's runner makes in its CPU mode, and the frames at
// timestep 0 and 1 are the input frames themselves, as the vendor's are. The pictures are drawn
// by ffmpeg at test time (scenes that look like home video, moved as a camera moves: panning and
// zooming) or taken from the demonstration clip; the vendor's runner is run on them beside this
// one, with PNG frames in and out so that no codec stands between the two.

#include <gtest/gtest.h>

#include <iostream>

#include "frame_schedule.h"
#include "interpolator_paths.h"
#include "picture_metrics.h"
#include "run_program.h"
#include "scenes.h"
#include "shared_parts.h"
#include "test_paths.h"

namespace kestrova::interpolator {
namespace {

namespace fs = std::filesystem;
using upscaler::testing::run_program;
using upscaler::testing::TemporaryFolder;

constexpr int kFrames = 3;
constexpr int kOutputs = 7;  // moments 0, 3/7, 6/7, 2/7, 5/7, then the last frame twice
constexpr double kGate = 35.0;

void interpolate(const fs::path& runner, const std::vector<std::string>& extra, const fs::path& in, const fs::path& out,
                 const fs::path& model) {
  std::vector<std::string> command{runner.string()};
  command.insert(command.end(), extra.begin(), extra.end());
  command.insert(command.end(), {"-i", in.string(), "-o", out.string(), "-n", std::to_string(kOutputs), "-m",
                                 model.string(), "-f", "%08d.png", "-j", "1:2:1"});
  fs::create_directories(out);
  auto run = run_program(command);
  if (run.exit_code != 0) throw std::runtime_error(runner.string() + ": " + run.err);
}

Image frame(const fs::path& folder, const std::string& name, int width) {
  Image image = load_image(folder / name).value();
  return image.width == width ? image : upscaler::testing::crop(image, 0, 0, width, image.height);
}

std::string output_name(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "%08d.png", number);
  return name;
}

class QualityGate : public ::testing::TestWithParam<testing::Scene> {};

TEST_P(QualityGate, FramesAreWithin35dBOfTheVendorsCpuMode) {
  const testing::Scene& scene = GetParam();
  const auto model = testing::model_folder();
  const auto vendor = testing::vendor_runner();
  if (!model || !vendor) GTEST_FAIL() << "rife-v4.6 or the vendor's runner not found: run scripts/setup-tools.sh";
  TemporaryFolder world;
  testing::make_scene_frames(scene, world.path() / "in", kFrames);
  testing::make_scene_frames(scene, world.path() / "vendor_in", kFrames, scene.vendor_padding);
  interpolate(testing::runner_path(), {}, world.path() / "in", world.path() / "ours", *model);
  interpolate(*vendor, {"-g", "-1"}, world.path() / "vendor_in", world.path() / "vendor", *model);

  const int width = load_image(world.path() / "in" / "frame_000001.png").value().width;
  const auto schedule = schedule_frames(kFrames, kOutputs);
  for (int i = 0; i < kOutputs; ++i) {
    const std::string name = output_name(i + 1);
    const Image ours = frame(world.path() / "ours", name, width);
    const Image theirs = frame(world.path() / "vendor", name, width);
    const ScheduledFrame& moment = schedule[i];
    if (moment.timestep == 0.0f || moment.timestep == 1.0f) {
      char input[32];
      std::snprintf(input, sizeof input, "frame_%06d.png", moment.first + (moment.timestep == 1.0f ? 2 : 1));
      EXPECT_EQ(ours.rgb, frame(world.path() / "in", input, width).rgb) << name;
      EXPECT_EQ(theirs.rgb, frame(world.path() / "vendor_in", input, width).rgb) << name << " (vendor)";
      continue;
    }
    const double psnr = upscaler::testing::psnr(ours, theirs);
    std::cout << scene.name << " " << name << " t=" << moment.timestep << ": " << psnr << " dB\n";
    EXPECT_GE(psnr, kGate) << name << " at timestep " << moment.timestep;
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, QualityGate, ::testing::ValuesIn(testing::gate_scenes()),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace kestrova::interpolator
