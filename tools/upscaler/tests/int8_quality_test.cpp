// The int8 quality gate, for every compact model with a committed calibration, on pictures that
// calibration never saw (tests/fixtures): drawn ones and real photographs brought to a video
// frame's form (calibration/make-photographs.sh). int8 stays at least 40 dB from fp32 on each
// picture, a smooth gradient gets no bands, and restoring a downscaled picture is as faithful as
// with fp32 (within 0.1 dB). Each test prints what it measured. A calibration that cannot meet this must say "automatic": false, so that
// -p auto keeps the model on bf16; then only its note is checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>

#include "int8/int8_model.h"
#include "model/network_loader.h"
#include "picture_metrics.h"
#include "runner/image_file.h"
#include "runner/image_upscaler.h"
#include "test_paths.h"

namespace kestrova::upscaler {
namespace {

using testing::psnr;

constexpr double kGatePsnr = 40.0;  // dB, int8 against fp32
// Banding is a difference that holds over an area: on a smooth gradient, the mean difference of
// int8 from fp32 over any 16x16 block of the result (one channel) must stay within this many
// levels of 255. Rounding noise averages out over a block; a staircase of steps of 4 levels or
// more, or a shifted patch, does not.
constexpr int kBandBlock = 16;
constexpr double kLargestBandOffset = 1.5;
constexpr double kRestoreTolerance = 0.1;  // dB
constexpr int kMargin = 16;

Image fixture(const std::string& name) {
  auto image = load_image(testing::fixture_path(name));
  if (!image) throw std::runtime_error(image.error());
  return std::move(image).value();
}

double largest_block_mean_difference(const Image& a, const Image& b, int block) {
  double largest = 0;
  for (int top = 0; top + block <= a.height; top += block) {
    for (int left = 0; left + block <= a.width; left += block) {
      for (int channel = 0; channel < 3; ++channel) {
        double sum = 0;
        for (int y = top; y < top + block; ++y) {
          for (int x = left; x < left + block; ++x) {
            const size_t at = (static_cast<size_t>(y) * a.width + x) * 3 + channel;
            sum += static_cast<int>(a.rgb[at]) - static_cast<int>(b.rgb[at]);
          }
        }
        largest = std::max(largest, std::fabs(sum) / (block * block));
      }
    }
  }
  return largest;
}

struct ModelCase {
  std::string file;
  int scale;
};

void PrintTo(const ModelCase& model, std::ostream* out) { *out << model.file << " x" << model.scale; }

class CalibratedModel : public ::testing::TestWithParam<ModelCase> {
 protected:
  void SetUp() override {
    const ModelCase& model = GetParam();
    auto folder = testing::find_model_folder(model.file);
    if (!folder) GTEST_FAIL() << "model files " << model.file << " not found: run scripts/setup-tools.sh";
    files_ = ModelFiles{model.file, *folder / (model.file + ".param"), *folder / (model.file + ".bin")};
    auto network = load_network(files_.param, files_.bin);
    ASSERT_TRUE(network) << network.error();
    network_ = std::move(network).value();
    auto int8 = load_int8_model(files_, network_, testing::committed_calibration(model.file));
    ASSERT_TRUE(int8) << int8.error();  // the committed calibration must fit the shipped model
    int8_ = std::move(int8).value();
    // A calibration kept from -p auto is still measured: -p int8 runs it, and its mark must be
    // justified by the gate below.
    if (!int8_.calibration.automatic) {
      EXPECT_FALSE(int8_.calibration.note.empty()) << "a calibration kept from -p auto must say why";
    }
  }

  Image upscale(const Image& input, bool int8) {
    if (int8) {
      InferenceSession session(network_, int8_.network);
      return upscale_image(session, network_.scale, input, TileSettings{1000, kMargin});
    }
    InferenceSession session(network_, Precision::fp32);
    return upscale_image(session, network_.scale, input, TileSettings{1000, kMargin});
  }

  ModelFiles files_;
  Network network_;
  Int8Model int8_;
};

TEST_P(CalibratedModel, AutomaticOnlyWhereInt8StaysAtLeast40DecibelsFromFp32OnEveryPicture) {
  double lowest = std::numeric_limits<double>::infinity();
  for (const char* name : {"fractal-field-160x120.png", "gradient-160x120.png", "caption-160x120.png",
                           "photo-dogs-160x120.png", "photo-brushes-160x120.png", "photo-mountains-160x120.png"}) {
    const Image input = testing::crop(fixture(name), 16, 12, 96, 72);
    const double found = psnr(upscale(input, true), upscale(input, false));
    std::printf("%s, %s: int8 %.2f dB from fp32\n", GetParam().file.c_str(), name, found);
    lowest = std::min(lowest, found);
    if (int8_.calibration.automatic) {
      EXPECT_GE(found, kGatePsnr) << name;
    }
  }
  // Kept from -p auto only while it misses the gate: a mark that outlives its reason is stale.
  if (!int8_.calibration.automatic) {
    EXPECT_LT(lowest, kGatePsnr) << "meets the gate now: mark the calibration automatic again";
  }
}

TEST_P(CalibratedModel, SmoothGradientGetsNoBands) {
  const Image input = testing::crop(fixture("gradient-160x120.png"), 32, 24, 96, 72);
  const double offset = largest_block_mean_difference(upscale(input, true), upscale(input, false), kBandBlock);
  std::printf("%s: largest 16x16 block offset %.2f levels\n", GetParam().file.c_str(), offset);
  EXPECT_LE(offset, kLargestBandOffset);
}

// The picture shrunk by the model's scale (averaging blocks) and enlarged again: int8 must come as
// close to the original as fp32 does.
TEST_P(CalibratedModel, RestoringADownscaledPictureIsAsFaithfulAsFp32) {
  const int scale = GetParam().scale;
  for (const char* name : {"fractal-field-160x120.png", "caption-160x120.png"}) {
    const Image original = testing::crop(fixture(name), 0, 0, 160 / scale * scale, 120 / scale * scale);
    const Image small = testing::area_downscale(original, scale);
    const double fp32 = psnr(upscale(small, false), original);
    const double int8 = psnr(upscale(small, true), original);
    std::printf("%s, %s: restored int8 %+.3f dB against fp32\n", GetParam().file.c_str(), name, int8 - fp32);
    EXPECT_GE(int8, fp32 - kRestoreTolerance) << name << ": fp32 " << fp32 << " dB";
  }
}

INSTANTIATE_TEST_SUITE_P(Models, CalibratedModel,
                         ::testing::Values(ModelCase{"realesr-general-x4v3", 4},
                                           ModelCase{"realesr-animevideov3-x4", 4},
                                           ModelCase{"realesr-animevideov3-x3", 3},
                                           ModelCase{"realesr-animevideov3-x2", 2}),
                         [](const auto& model) {
                           std::string name = model.param.file;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace kestrova::upscaler
