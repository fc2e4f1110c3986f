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

// A camera moving over a picture drawn at 640x480: it pans a few pixels a frame and zooms in 2 % a
// frame, seeing `width` x `height` of it.
std::string camera(int width, int height, int pan_x, int pan_y) {
  return "scale=w='trunc(640*(1+0.02*n)/2)*2':h='trunc(480*(1+0.02*n)/2)*2':eval=frame:flags=bicubic,crop=" +
         std::to_string(width) + ":" + std::to_string(height) + ":'200+" + std::to_string(pan_x) + "*n':'150+" +
         std::to_string(pan_y) + "*n'";
}

struct Scene {
  const char* name;
  std::vector<std::string> ffmpeg;  // inputs and filters; the frames' file pattern is appended
  int vendor_padding = 0;           // black columns added for the vendor's runner (see OddWidth)
};

void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.name; }

std::vector<Scene> scenes() {
  const std::string clip = testing::demonstration_clip().string();
  return {
      // Leaves in sunlight: blurred noise, strong contrast, green.
      {"foliage_pan_and_zoom",
       {"-f", "lavfi", "-i",
        "color=c=0x808080:size=640x480:rate=25,format=rgb24,noise=alls=100:allf=u:all_seed=3,gblur=sigma=3,"
        "eq=contrast=3,colorchannelmixer=rr=0.5:gg=0.85:bb=0.3:gb=0.1," +
            camera(224, 150, 6, 3)}},
      // Wood grain under a window's light.
      {"wood_pan",
       {"-f", "lavfi", "-i",
        "color=c=black:size=640x480:rate=25,format=rgb24,geq=r='120+50*sin((X+25*sin(Y/60))/9)+15*sin(Y/7)+40*exp(-"
        "(pow(X-420,2)+pow(Y-200,2))/20000)':g='80+35*sin((X+25*sin(Y/60))/9)+10*sin(Y/7)+30*exp(-(pow(X-420,2)+pow(Y-"
        "200,2))/20000)':b='45+20*sin((X+25*sin(Y/60))/9)',noise=alls=4:allf=t:all_seed=9," +
            camera(192, 144, -5, 2)}},
      // The demonstration clip's own motion, shrunk.
      {"demonstration_clip", {"-i", clip, "-vf", "select=gte(n\\,40),scale=224:168:flags=area"}},
      // A width that is not a multiple of 32: the vendor's runner mangles those rows, so it gets the
      // picture padded with black to 224, as this runner pads it inside, and its result is cut back.
      {"odd_width", {"-i", clip, "-vf", "select=gte(n\\,120),scale=200:150:flags=area"}, 24},
  };
}

void make_frames(const Scene& scene, const fs::path& folder, int padding) {
  fs::create_directories(folder);
  std::vector<std::string> command{"ffmpeg", "-loglevel", "error", "-y"};
  command.insert(command.end(), scene.ffmpeg.begin(), scene.ffmpeg.end());
  if (padding > 0) {
    command.back() += ",pad=iw+" + std::to_string(padding) + ":ih:0:0:black";
  }
  command.insert(command.end(),
                 {"-frames:v", std::to_string(kFrames), "-pix_fmt", "rgb24", (folder / "frame_%06d.png").string()});
  auto made = run_program(command);
  if (made.exit_code != 0) throw std::runtime_error("ffmpeg: " + made.err);
}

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

class QualityGate : public ::testing::TestWithParam<Scene> {};

TEST_P(QualityGate, FramesAreWithin35dBOfTheVendorsCpuMode) {
  const Scene& scene = GetParam();
  const auto model = testing::model_folder();
  const auto vendor = testing::vendor_runner();
  if (!model || !vendor) GTEST_FAIL() << "rife-v4.6 or the vendor's runner not found: run scripts/setup-tools.sh";
  TemporaryFolder world;
  make_frames(scene, world.path() / "in", 0);
  make_frames(scene, world.path() / "vendor_in", scene.vendor_padding);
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

INSTANTIATE_TEST_SUITE_P(Scenes, QualityGate, ::testing::ValuesIn(scenes()),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace kestrova::interpolator
