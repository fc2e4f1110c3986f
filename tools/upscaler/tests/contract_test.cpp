// The runner as the render pipelines use it: a child process with the realesrgan-ncnn-vulkan
// command line, one output per input under its name, percentage lines on standard error, and
// exit statuses that tell success from failure.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "float/precision.h"
#include "picture_metrics.h"
#include "run_program.h"
#include "runner/image_file.h"
#include "runner/time_split.h"
#include "test_paths.h"

namespace kestrova::upscaler {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;
using testing::run_program;
using testing::TemporaryFolder;

// The name given to -n carries no scale. The runner adds it to find the files, so this name with
// -s 4 leads to kModelFile; other model names in these tests are looked up as they stand.
const std::string kModel = "realesr-animevideov3";
const std::string kModelFile = "realesr-animevideov3-x4";

// Each index moves the cut 20 pixels right and 15 down, so different indexes give different
// pictures. The piece must stay inside the 160x120 fixture: index 3 at 48x40 starts at (60, 45)
// and ends at (108, 85).
Image fixture_piece(int index, int width = 40, int height = 30) {
  auto picture = load_image(testing::fixture_path("fractal-field-160x120.png"));
  return testing::crop(picture.value(), 20 * index, 15 * index, width, height);
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failed save marks
// the test as failed but returns only from this helper, so the calling test carries on.
void write_picture(const fs::path& path, const Image& image, ImageFormat format) {
  ASSERT_TRUE(save_image(path, image, format));
}

// getline drops the newline, and a final newline adds no empty line, so "0.00%\n" gives exactly
// one entry.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// directory_iterator promises no order, so the names are sorted before tests compare them with a
// fixed list.
std::vector<std::string> sorted_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test its own work folder and a way to start the runner on it. SetUp finds the models
// and creates in(), but not out(), so a test decides whether the output folder exists beforehand.
// Tests put pictures into in(), call run(), then look at the exit code, the captured standard
// error and out().
class Runner : public ::testing::Test {
 protected:
  void SetUp() override {
    auto folder = testing::find_model_folder(kModelFile);
    // Missing models fail the test instead of skipping it. A fatal failure in SetUp also keeps the
    // test body from running.
    if (!folder) GTEST_FAIL() << "model files " << kModelFile << " not found: run scripts/setup-tools.sh";
    models_ = *folder;
    fs::create_directories(in());
  }
  fs::path in() const { return work_.path() / "in"; }
  fs::path out() const { return work_.path() / "out"; }

  // The pipelines' own command line, with changes.
  ProgramResult run(std::vector<std::string> extra = {}, std::string model = kModel) {
    std::vector<std::string> command{testing::runner_path().string(),
                                     "-i",
                                     in().string(),
                                     "-o",
                                     out().string(),
                                     "-s",
                                     "4",
                                     "-m",
                                     models_.string(),
                                     "-n",
                                     model,
                                     "-j",
                                     "2:2:2",
                                     "-f",
                                     "jpg"};
    // The changes go last because the tests count on a repeated option overriding the earlier one:
    // run({"-f", "png"}) sends both "-f jpg" and "-f png" and expects PNG files.
    command.insert(command.end(), extra.begin(), extra.end());
    return run_program(command);
  }

  TemporaryFolder work_;
  fs::path models_;
};

TEST_F(Runner, WritesOnePictureForEachInputUnderItsName) {
  for (int i = 1; i <= 3; ++i)
    write_picture(in() / ("frame_00000" + std::to_string(i) + ".jpg"), fixture_piece(i), ImageFormat::jpg);
  fs::create_directories(out());
  const ProgramResult result = run();
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(sorted_names(out()),
            (std::vector<std::string>{"frame_000001.jpg", "frame_000002.jpg", "frame_000003.jpg"}));
  for (const auto& name : sorted_names(out())) {
    auto picture = load_image(out() / name);
    ASSERT_TRUE(picture) << name << ": " << picture.error();
    // The 40x30 pieces enlarged 4 times give 160x120.
    EXPECT_EQ(picture.value().width, 160);
    EXPECT_EQ(picture.value().height, 120);
  }
  // Standard error holds nothing but percentage lines, at least one per picture.
  const std::regex percentage(R"(\d{1,3}\.\d\d%)");
  const auto lines = lines_of(result.err);
  EXPECT_GE(lines.size(), 3u);
  for (const auto& line : lines) {
    // regex_match has to cover the whole line, so any other text on standard error, even after a
    // percentage, fails here.
    EXPECT_TRUE(std::regex_match(line, percentage)) << "\"" << line << "\"";
    // stod stops at the percent sign, so "37.50%" reads as 37.5. The percentages stay below 100
    // even though the run has finished.
    EXPECT_LT(std::stod(line), 100.0) << line;
  }
}

TEST_F(Runner, OutputFormatDecidesTheExtension) {
  write_picture(in() / "still.png", fixture_piece(0), ImageFormat::png);
  write_picture(in() / "photo.jpeg", fixture_piece(1), ImageFormat::jpg);
  // Neither input decides the extension: the .jpeg and the .png must both come out as .png.
  const ProgramResult result = run({"-f", "png"});
  ASSERT_EQ(result.exit_code, 0) << result.err;  // the output folder is made when missing
  EXPECT_EQ(sorted_names(out()), (std::vector<std::string>{"photo.png", "still.png"}));
  std::ifstream written(out() / "photo.png", std::ios::binary);
  char magic[4] = {};
  written.read(magic, 4);
  // A PNG file starts with one non-text byte followed by the letters PNG, so characters 1 to 3 are
  // compared. This shows that the JPEG input was really re-encoded and not merely renamed.
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

TEST_F(Runner, SingleFileInAndOut) {
  write_picture(in() / "one.png", fixture_piece(2), ImageFormat::png);
  const fs::path target = work_.path() / "bigger.png";
  // Builds its own command because run() always passes folders. It also leaves out -s, -j and -f,
  // so the width of 160 from a 40 pixel input relies on the default scale of 4.
  const ProgramResult result = run_program({testing::runner_path().string(), "-i", (in() / "one.png").string(), "-o",
                                            target.string(), "-m", models_.string(), "-n", kModel, "-g", "-1"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  auto picture = load_image(target);
  ASSERT_TRUE(picture) << picture.error();
  EXPECT_EQ(picture.value().width, 160);
}

// -s 2 and -s 3 pick realesr-animevideov3-x2 / -x3, whose last layer is a bicubic resize.
TEST_F(Runner, OtherScalesUseTheirOwnModelFiles) {
  const Image input = load_image(testing::fixture_path("fractal-field-160x120.png")).value();
  write_picture(in() / "field.png", input, ImageFormat::png);
  for (int scale : {2, 3}) {
    // A scale whose model is not installed is passed over; only the x4 files are required by
    // SetUp.
    if (!testing::find_model_folder("realesr-animevideov3-x" + std::to_string(scale))) continue;
    const ProgramResult result = run({"-s", std::to_string(scale), "-f", "png"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Both scales write to the same name, so the picture has to be read before the next round
    // replaces it.
    const Image output = load_image(out() / "field.png").value();
    EXPECT_EQ(output.width, 160 * scale);
    EXPECT_EQ(output.height, 120 * scale);
    // The size alone would not notice wrong content, so the output is averaged back down to
    // 160x120 and compared with the input. 30 dB corresponds to a root-mean-square error of about
    // 3% of the peak value.
    EXPECT_GT(testing::psnr(testing::area_downscale(output, scale), input), 30.0) << scale;
  }
}

TEST_F(Runner, TilesReportRisingPercentagesWithinAPicture) {
  // A single picture keeps the percentages in one rising series; with several, the two processing
  // threads could mix their lines. At tile size 32 the width of 80 needs 3 tiles and the height of
  // 60 needs 2.
  write_picture(in() / "wide.jpg", fixture_piece(0, 80, 60), ImageFormat::jpg);
  const ProgramResult result = run({"-t", "32"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto lines = lines_of(result.err);
  ASSERT_GE(lines.size(), 6u);  // 3 x 2 tiles
  EXPECT_EQ(lines.front(), "0.00%");
  // The comparison is strict, so a repeated percentage fails as well as a falling one.
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_GT(std::stod(lines[i]), std::stod(lines[i - 1]));
}

// -v ends with where the time went (runner/time_split.h), which the bench reads back.
TEST_F(Runner, VerboseRunEndsWithWhereTheTimeWent) {
  for (int i = 1; i <= 2; ++i)
    write_picture(in() / ("frame_00000" + std::to_string(i) + ".jpg"), fixture_piece(i), ImageFormat::jpg);
  const ProgramResult result = run({"-v"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // With -v standard error carries more than percentages, so the totals are parsed out of the
  // whole text.
  const auto totals = parse_time_totals(result.err);
  ASSERT_TRUE(totals) << result.err;
  for (Stage stage : {Stage::decode, Stage::encode, Stage::convolution, Stage::shuffle})
    EXPECT_GT(totals->at(stage), 0.0) << stage_name(stage);
  // Activation time may be zero, while the stages in the loop above must have taken some time.
  EXPECT_GE(totals->at(Stage::activation), 0.0);
  // Matches the middle number of the "2:2:2" that run() passes to -j, the processing threads.
  EXPECT_EQ(totals->network_threads, 2);
  EXPECT_GT(totals->network_wall, 0.0);
  // The network's wall time is part of the child's run, so it has to be shorter than the time
  // measured around the whole process.
  EXPECT_LT(totals->network_wall, result.seconds);
}

// Runs the child once per case with a single change to a command that otherwise works. Exit status
// 2 stands for a command line that is refused, 1 for a run that fails on its models, input or
// output.
TEST_F(Runner, FailuresExitNonZeroWithAMessage) {
  write_picture(in() / "frame_000001.jpg", fixture_piece(1), ImageFormat::jpg);
  const fs::path empty_models = work_.path() / "no-models";
  fs::create_directories(empty_models);
  const fs::path strange_models = work_.path() / "strange-models";
  fs::create_directories(strange_models);
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the runner is started.
  std::ofstream(strange_models / "strange.param")
      << "7767517\n2 2\nInput in 0 1 data\nDeconvolution up 1 1 data output 0=3\n";
  // An empty weights file is enough, as the run is expected to stop at the unsupported layer type.
  std::ofstream(strange_models / "strange.bin") << "";
  const fs::path a_file = work_.path() / "a-file";
  std::ofstream(a_file) << "not a folder";

  const struct {
    std::string what;
    std::vector<std::string> extra;
    std::string model;
    int exit_code;
    std::string message;
  } cases[] = {
      {"missing general model",
       {"-m", empty_models.string()},
       "realesr-general-x4v3",
       1,
       "model \"realesr-general-x4v3\" not found: " + (empty_models / "realesr-general-x4v3.param").string()},
      {"missing animation model",
       {"-m", empty_models.string()},
       kModel,
       1,
       "model \"realesr-animevideov3-x4\" not found"},
      {"unknown layer",
       {"-m", strange_models.string()},
       "strange",
       1,
       "unsupported layer type \"Deconvolution\" in layer \"up\""},
      {"wrong scale for the model", {"-s", "2"}, "realesrgan-x4plus-anime", 1, "upscales 4x, not 2x"},
      {"output is a file", {"-o", a_file.string()}, kModel, 1, "is not a folder"},
      {"missing input", {"-i", (work_.path() / "nowhere").string()}, kModel, 1, "does not exist"},
      {"bad scale", {"-s", "5"}, kModel, 2, "-s must be 2, 3 or 4"},
      {"bad threads", {"-j", "2:2"}, kModel, 2, "-j needs load:proc:save"},
      {"bad format", {"-f", "webp"}, kModel, 2, "unsupported output format \"webp\""},
      {"test-time augmentation", {"-x"}, kModel, 2, "-x (TTA mode) is not supported"},
  };
  for (const auto& c : cases) {
    const ProgramResult result = run(c.extra, c.model);
    // EXPECT instead of ASSERT lets the remaining cases run after one fails; c.what names the case
    // in the output.
    EXPECT_EQ(result.exit_code, c.exit_code) << c.what << ": " << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << ": " << result.err;
  }
}

TEST_F(Runner, AnUnreadablePictureFailsTheRunButNotTheOthers) {
  write_picture(in() / "frame_000001.jpg", fixture_piece(1), ImageFormat::jpg);
  // The name ends in .jpg so that the runner picks the file up as a picture and fails only when it
  // reads the content.
  std::ofstream(in() / "frame_000002.jpg") << "this is no picture";
  const ProgramResult result = run();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("cannot read picture \"" + (in() / "frame_000002.jpg").string() + "\""), std::string::npos)
      << result.err;
  // The good picture is still written, and the broken one leaves no file behind, not even a
  // partial one.
  EXPECT_EQ(sorted_names(out()), std::vector<std::string>{"frame_000001.jpg"});
}

TEST_F(Runner, AnUnwritableOutputFails) {
  write_picture(in() / "frame_000001.jpg", fixture_piece(1), ImageFormat::jpg);
  // A folder at the target path makes the write fail even for root, whom file permissions would
  // not stop.
  fs::create_directories(out() / "frame_000001.jpg");  // a folder where the picture should go
  const ProgramResult result = run();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("cannot write picture \"" + (out() / "frame_000001.jpg").string() + "\": Is a directory"),
            std::string::npos)
      << result.err;
}

// The int8 path through the command line: --calibrate writes the calibration beside a copy of
// the model; -p int8 and -p auto use it only while it matches the model's files.
class Int8Runner : public Runner {
 protected:
  void SetUp() override {
    Runner::SetUp();
    if (IsSkipped()) return;
    copy_ = work_.path() / "models";
    fs::create_directories(copy_);
    // Only the two model files are copied, so each test starts without a calibration, and whatever
    // is written beside the model goes away with the work folder instead of reaching the shared
    // models.
    for (const char* extension : {".param", ".bin"})
      fs::copy_file(models_ / (kModelFile + extension), copy_ / (kModelFile + extension));
    write_picture(in() / "frame_000001.png", fixture_piece(1), ImageFormat::png);
  }
  fs::path calibration() const { return copy_ / (kModelFile + ".int8.json"); }
  // Differs from run() in three ways: it uses the copied model, passes -v so that the choice of
  // precision shows up on standard error, and gives no -f, so the PNG input is expected to come
  // out as a PNG.
  ProgramResult run_copy(std::vector<std::string> extra) {
    std::vector<std::string> command{testing::runner_path().string(),
                                     "-i",
                                     in().string(),
                                     "-o",
                                     out().string(),
                                     "-s",
                                     "4",
                                     "-m",
                                     copy_.string(),
                                     "-n",
                                     kModel,
                                     "-v"};
    command.insert(command.end(), extra.begin(), extra.end());
    return run_program(command);
  }
  // Returns the result unchecked, so callers must test the exit code before relying on the file.
  // The pictures get a folder of their own, apart from the one that the upscaling runs read.
  ProgramResult calibrate() {
    const fs::path pictures = work_.path() / "calibration";
    fs::create_directories(pictures);
    write_picture(pictures / "a.png", fixture_piece(2, 48, 40), ImageFormat::png);
    write_picture(pictures / "b.png", fixture_piece(3, 48, 40), ImageFormat::png);
    return run_program({testing::runner_path().string(), "--calibrate", "-i", pictures.string(), "-m", copy_.string(),
                        "-n", kModel, "-s", "4"});
  }
  fs::path copy_;
};

TEST_F(Int8Runner, CalibrateWritesAFileThatInt8Uses) {
  const ProgramResult calibrated = calibrate();
  ASSERT_EQ(calibrated.exit_code, 0) << calibrated.err;
  EXPECT_NE(calibrated.err.find("wrote " + calibration().string()), std::string::npos) << calibrated.err;
  // Asserted because the runs below need the file to exist.
  ASSERT_TRUE(fs::exists(calibration()));

  const ProgramResult forced = run_copy({"-p", "int8"});
  ASSERT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_NE(forced.err.find("precision int8: as asked"), std::string::npos) << forced.err;
  EXPECT_TRUE(fs::exists(out() / "frame_000001.png"));

  // Without -p the precision is chosen automatically, so the expected message depends on the
  // processor. Asking vnni_available() here works because the child runs on the same machine. The
  // forced run above has to succeed with or without VNNI.
  const ProgramResult automatic = run_copy({});
  ASSERT_EQ(automatic.exit_code, 0) << automatic.err;
  const std::string expected = vnni_available() ? "precision int8: calibrated model on a processor with VNNI"
                                                : "int8 not chosen: the processor has no VNNI";
  EXPECT_NE(automatic.err.find(expected), std::string::npos) << automatic.err;
}

TEST_F(Int8Runner, ACalibrationOfOtherModelFilesIsAnErrorForInt8AndIgnoredByAuto) {
  ASSERT_EQ(calibrate().exit_code, 0);
  std::string text;
  {
    // The inner block closes the reading stream before the same file is written again below.
    std::ifstream stream(calibration());
    text.assign(std::istreambuf_iterator<char>(stream), {});
  }
  const auto bin = text.find("\"bin\": \"");
  ASSERT_NE(bin, std::string::npos);
  // The searched text "bin": " is 8 characters long with its quotes and space, so bin + 8 is the
  // first character of the checksum. Turning '0' into '1' and anything else into '0' always
  // changes it and leaves the JSON well formed.
  text[bin + 8] = text[bin + 8] == '0' ? '1' : '0';  // another model's checksum
  std::ofstream(calibration()) << text;

  const ProgramResult forced = run_copy({"-p", "int8"});
  EXPECT_EQ(forced.exit_code, 1);
  EXPECT_NE(forced.err.find("int8 calibration " + calibration().string() + " was made for other files than model \"" +
                            kModelFile + "\" (checksum mismatch)"),
            std::string::npos)
      << forced.err;

  const ProgramResult automatic = run_copy({});
  ASSERT_EQ(automatic.exit_code, 0) << automatic.err;
  // Only the start of the message is checked, since the reason after it can differ between
  // processors with and without VNNI.
  EXPECT_NE(automatic.err.find("int8 not chosen: "), std::string::npos) << automatic.err;
  EXPECT_EQ(automatic.err.find("precision int8"), std::string::npos) << automatic.err;
  EXPECT_TRUE(fs::exists(out() / "frame_000001.png"));
}

TEST_F(Int8Runner, Int8WithoutACalibrationSaysHowToMakeOne) {
  // calibrate() is deliberately not called. Asking for int8 by name must then fail rather than
  // fall back to another precision.
  const ProgramResult forced = run_copy({"-p", "int8"});
  EXPECT_EQ(forced.exit_code, 1);
  EXPECT_NE(forced.err.find("model \"" + kModelFile + "\" has no int8 calibration (" + calibration().string() +
                            " not found; make one with kestrova-upscaler --calibrate)"),
            std::string::npos)
      << forced.err;
}

// Needs no fixture, as neither call gets as far as a model. Help that was asked for goes to
// standard output with status 0, while a call without arguments is an error on standard error with
// status 2.
TEST(RunnerHelp, PrintsUsageAndSucceeds) {
  const ProgramResult result = run_program({testing::runner_path().string(), "-h"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.out.find("Usage: kestrova-upscaler -i input -o output"), std::string::npos);
  const ProgramResult nothing = run_program({testing::runner_path().string()});
  EXPECT_EQ(nothing.exit_code, 2);
  EXPECT_NE(nothing.err.find("both -i and -o are required"), std::string::npos);
}

}  // namespace
}  // namespace kestrova::upscaler
