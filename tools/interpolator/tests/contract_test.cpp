// The runner as the render pipelines see it, started as a child process: the frames it writes and
// their names, what it prints, and its exit statuses and messages.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>

#include "interpolator_paths.h"
#include "picture_metrics.h"
#include "run_program.h"
#include "shared_parts.h"
#include "test_paths.h"

namespace kestrova::interpolator {
namespace {

namespace fs = std::filesystem;
using upscaler::testing::ProgramResult;
using upscaler::testing::run_program;
using upscaler::testing::TemporaryFolder;

// Reads in binary so that comparing two results compares the files byte for byte. A file that
// cannot be opened gives an empty string, so two absent files would compare equal; check that the
// names exist as well.
std::string read_file(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // A directory is listed in no particular order, so the tests that compare whole lists or look at
  // the first and last name need this sort.
  std::sort(names.begin(), names.end());
  return names;
}

// A picture with a soft bright shape at horizontal position `centre`.
Image scene(int width, int height, int centre) {
  Image image{width, height, std::vector<std::uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The squared distance is a whole number and becomes a double at the division by 60.0. Eight
      // pixels from the centre d is 64 / 60, about 1.07, and the shape's brightness has dropped to
      // about a third of its peak.
      const double d = ((x - centre) * (x - centre) + (y - height / 2) * (y - height / 2)) / 60.0;
      // The base level and the fine pattern depend on the channel and the pixel's position, not on
      // `centre`, so between two scenes of one size nothing but the shape moves.
      for (int c = 0; c < 3; ++c)
        image.rgb[(static_cast<size_t>(y) * width + x) * 3 + c] =
            static_cast<std::uint8_t>(40 + 30 * c + 150 * std::exp(-d) + (x * 7 + y * 3) % 11);
    }
  }
  return image;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own world folder:
// frames go into world/in, and the runner is told to write to world/out or another path inside the
// world.
class RunnerContract : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs with an empty
  // `model_`. The input folder is made but the output folder is not, which leaves making it to the
  // runner.
  void SetUp() override {
    const auto found = testing::model_folder();
    if (!found) GTEST_FAIL() << "model files rife-v4.6 not found: run scripts/setup-tools.sh";
    model_ = *found;
    fs::create_directories(in());
  }

  fs::path in() const { return world_.path() / "in"; }
  fs::path out() const { return world_.path() / "out"; }

  // `count` frames of a moving shape, JPEG (as the pipelines extract them) or PNG.
  void make_frames(int count, ImageFormat format = ImageFormat::jpg, int width = 64, int height = 48) {
    // Frame i + 1 has its shape at 20 + 4 * i, so the first three frames have it at 20, 24 and 28.
    // The zero-padded numbers keep the order of the names equal to the order of the frames.
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "frame_%06d.%s", i + 1, format == ImageFormat::jpg ? "jpg" : "png");
      // The assertion leaves this helper alone on failure; the calling test goes on with the
      // frames saved so far and is marked as failed.
      ASSERT_TRUE(save_image(in() / name, scene(width, height, 20 + 4 * i), format).ok());
    }
  }

  ProgramResult run(std::vector<std::string> arguments, const fs::path& program = testing::runner_path()) {
    // The program's path goes in front as argument zero. The symlink test relies on this, because
    // the runner must see the path it was invoked by. The list is taken by value, so the caller's
    // copy keeps its contents.
    arguments.insert(arguments.begin(), program.string());
    return run_program(arguments, world_.path());
  }

  // The arguments that follow the pattern of a pipeline call. The three numbers after -j are the
  // thread counts for loading, processing and saving.
  std::vector<std::string> pipeline_arguments(int count) {
    return {"-i", in().string(),   "-o", out().string(), "-n", std::to_string(count),
            "-m", model_.string(), "-f", "%08d.jpg",     "-j", "2:2:2"};
  }

  TemporaryFolder world_;
  fs::path model_;
};

// Seven outputs of three frames lie 3/7 of a frame apart. Outputs 2 to 5 fall at about 0.43, 0.86,
// 1.29 and 1.71, between two frames; outputs 6 and 7 fall at 2.14 and 2.57, past the last frame,
// which is at moment 2.
TEST_F(RunnerContract, WritesTheAskedFramesNumberedFromOneAndPrintsNothing) {
  make_frames(3);
  const auto result = run(pipeline_arguments(7));
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(names_in(out()), (std::vector<std::string>{"00000001.jpg", "00000002.jpg", "00000003.jpg", "00000004.jpg",
                                                       "00000005.jpg", "00000006.jpg", "00000007.jpg"}));
  // Outputs at an input frame's moment are that frame's file; the last two lie past the last frame.
  EXPECT_EQ(read_file(out() / "00000001.jpg"), read_file(in() / "frame_000001.jpg"));
  // Equal bytes, not just equal pixels, show that the JPEG is passed on as it is: decoding and
  // encoding it again would normally change the file.
  EXPECT_EQ(read_file(out() / "00000006.jpg"), read_file(in() / "frame_000003.jpg"));
  EXPECT_EQ(read_file(out() / "00000007.jpg"), read_file(in() / "frame_000003.jpg"));
  // The others are new pictures of the frames' size, between their neighbours.
  const Image made = load_image(out() / "00000002.jpg").value();
  EXPECT_EQ(made.width, 64);
  EXPECT_EQ(made.height, 48);
  // This rules out no more than a copy of the first frame. Where the shape lies in a made picture
  // is checked by MakesOnePictureOfAPair.
  EXPECT_NE(read_file(out() / "00000002.jpg"), read_file(in() / "frame_000001.jpg"));
}

// There is no -n here, so four frames must give eight outputs. Neither `out`, `made` nor `here`
// exists yet, so the runner has to create the whole chain of folders.
TEST_F(RunnerContract, WithoutACountMakesTwiceTheFramesAndMakesTheOutputFolder) {
  make_frames(4);
  const auto result =
      run({"-i", in().string(), "-o", (out() / "made" / "here").string(), "-m", model_.string(), "-f", "%08d.png"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto names = names_in(out() / "made" / "here");
  ASSERT_EQ(names.size(), 8u);
  EXPECT_EQ(names.front(), "00000001.png");
  EXPECT_EQ(names.back(), "00000008.png");
  // A JPEG frame shown as it is becomes its decoded picture in PNG.
  const Image first = load_image(out() / "made" / "here" / "00000001.png").value();
  // The formats differ, so the file cannot simply be copied. PNG is lossless, which is why the
  // pixels must match the decoded JPEG exactly.
  EXPECT_EQ(first.rgb, load_image(in() / "frame_000001.jpg").value().rgb);
}

// In this mode -o names a file instead of a folder. The inputs are PNG so that no JPEG loss blurs
// the comparison with the drawn scene.
TEST_F(RunnerContract, MakesOnePictureOfAPair) {
  make_frames(2, ImageFormat::png);
  const auto result = run({"-0", (in() / "frame_000001.png").string(), "-1", (in() / "frame_000002.png").string(), "-o",
                           (world_.path() / "middle.png").string(), "-s", "0.5", "-m", model_.string()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const Image middle = load_image(world_.path() / "middle.png").value();
  const Image first = load_image(in() / "frame_000001.png").value();
  const Image second = load_image(in() / "frame_000002.png").value();
  // The shape moved 4 pixels: the middle picture has it 2 pixels along, unlike either input.
  const Image expected = scene(64, 48, 22);
  // Three decibels more means about half the mean squared error, so a copy of either input, or a
  // result close to one, fails one of these two checks.
  EXPECT_GT(upscaler::testing::psnr(middle, expected), upscaler::testing::psnr(middle, first) + 3);
  EXPECT_GT(upscaler::testing::psnr(middle, expected), upscaler::testing::psnr(middle, second) + 3);
}

// The program is a symlink and the model folder lies beside the link, not beside the file it
// points to. The runner therefore has to look next to the path it was invoked by, without
// resolving the link first.
TEST_F(RunnerContract, FindsARelativeModelFolderBesideTheProgramAsInvoked) {
  make_frames(2);
  const fs::path tools = world_.path() / "tools";
  fs::create_directories(tools / "models");
  fs::create_symlink(testing::runner_path(), tools / "rife-ncnn-vulkan");
  fs::create_directory_symlink(model_, tools / "models" / "rife-v4.6");
  const auto result =
      run({"-i", in().string(), "-o", out().string(), "-n", "3", "-m", "models/rife-v4.6", "-f", "%08d.jpg"},
          tools / "rife-ncnn-vulkan");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(names_in(out()).size(), 3u);
}

struct FailureCase {
  const char* name;
  // A function instead of a ready list, because the folder paths are known only once the fixture
  // exists. It may also prepare files in the world, as `older_model` does.
  std::function<std::vector<std::string>(const fs::path& world, const fs::path& model)> arguments;
  int frames;  // made in world/in before the run
  int exit_code;
  const char* message;  // part of standard error
};

// GoogleTest finds this by the argument's type and prints the case's name; without it a failure
// would show the struct's raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// RunnerContract already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RunnerFailures : public RunnerContract, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RunnerFailures, ExitWithTheStatusAndAClearMessage) {
  const FailureCase& c = GetParam();
  make_frames(c.frames);
  const auto result = run(c.arguments(world_.path(), model_));
  EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
  EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
}

// The variants below edit this list by position: index 1 is the input folder and the last entry is
// the output pattern. Keep both places when adding options.
std::vector<std::string> standard(const fs::path& world, const fs::path& model) {
  return {"-i",      (world / "in").string(), "-o", (world / "out").string(), "-n", "4", "-m", model.string(), "-f",
          "%08d.jpg"};
}

std::vector<std::string> without_model(const fs::path& world, const fs::path&) {
  return standard(world, world / "models" / "rife-v4.6");
}

// A model without the timestep input, as RIFE's older models are.
std::vector<std::string> older_model(const fs::path& world, const fs::path&) {
  fs::create_directories(world / "old-rife");
  // The header counts four layers and four blobs, matching the lines that follow, so the graph
  // itself is well formed. It has two inputs and no third one for the timestep, which is what the
  // runner should object to.
  std::ofstream(world / "old-rife" / "flownet.param") << "7767517\n4 4\nInput in0 0 1 in0\nInput in1 0 1 in1\n"
                                                         "Concat stack 2 1 in0 in1 both\nSigmoid out 1 1 both out0\n";
  // An empty weight file is enough, as neither Concat nor Sigmoid has weights. It has to exist so
  // that the run is not refused for a missing file instead.
  std::ofstream(world / "old-rife" / "flownet.bin");
  return standard(world, world / "old-rife");
}

std::vector<std::string> missing_input(const fs::path& world, const fs::path& model) {
  auto arguments = standard(world, model);
  arguments[1] = (world / "nowhere").string();
  return arguments;
}

std::vector<std::string> unknown_option(const fs::path& world, const fs::path& model) {
  auto arguments = standard(world, model);
  arguments.insert(arguments.end(), {"-q", "1"});
  return arguments;
}

std::vector<std::string> webp_output(const fs::path& world, const fs::path& model) {
  auto arguments = standard(world, model);
  arguments.back() = "%08d.webp";
  return arguments;
}

std::vector<std::string> tta_mode(const fs::path& world, const fs::path& model) {
  auto arguments = standard(world, model);
  arguments.push_back("-x");
  return arguments;
}

// Status 2 goes with options the command line refuses (-q and -x), status 1 with the other
// failures, WebP output among them. The case names become part of the test names, so they may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunnerFailures,
    ::testing::Values(FailureCase{"missing_model", without_model, 2, 1, "model \"rife-v4.6\" not found: "},
                      FailureCase{"not_a_rife_v4_model", older_model, 2, 1,
                                  "model \"old-rife\" cannot be used: not a RIFE v4 model"},
                      FailureCase{"one_frame", standard, 1, 1, "holds 1 frames; at least two are needed"},
                      FailureCase{"missing_input_folder", missing_input, 0, 1, "does not exist"},
                      FailureCase{"unknown_option", unknown_option, 2, 2, "unknown option -q"},
                      FailureCase{"webp_output", webp_output, 2, 1, "WebP output is not supported"},
                      FailureCase{"tta_mode", tta_mode, 2, 2, "-x (TTA mode) is not supported"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(RunnerContract, AnUnreadableFrameFailsItsOutputsOnlyAndTheRun) {
  make_frames(4);
  {
    // The frame is overwritten instead of removed, so the folder still counts four inputs. The
    // braces close the stream, which puts the bytes in the file before the runner starts.
    std::ofstream broken(in() / "frame_000004.jpg", std::ios::binary | std::ios::trunc);
    broken << "not a picture";
  }
  // 4 inputs, 8 outputs: outputs 1-5 use frames 1-3; 6 lies between frames 3 and 4, and 7 and 8
  // show frame 4.
  const auto result = run(pipeline_arguments(8));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("frame_000004.jpg"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("3 of 8 frames failed"), std::string::npos) << result.err;
  // The five good outputs stay in place although the run as a whole reports failure, and the
  // failed ones leave no file behind.
  EXPECT_EQ(names_in(out()).size(), 5u);
}

TEST_F(RunnerContract, HelpGoesToStandardOutput) {
  const auto result = run({"-h"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.out.find("-n num-frame"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace kestrova::interpolator
