// Real models on a natural-looking picture: the 4x result, scaled back down by averaging, must
// match the input closely; bf16 must stay close to fp32; tiles must not leave seams.
#include <gtest/gtest.h>

#include "model/network_loader.h"
#include "picture_metrics.h"
#include "runner/image_file.h"
#include "runner/image_upscaler.h"
#include "test_paths.h"

namespace kestrova::upscaler {
namespace {

using testing::area_downscale;
using testing::psnr;

constexpr double kFaithfulPsnr = 30.0;   // dB, area-downscaled result against the input
constexpr double kPrecisionPsnr = 35.0;  // dB, bf16 against fp32
constexpr int kMargin = 16;

// 160x120: smooth colour fields under a fractal edge, blurred, averaged down 4x and lightly noised
// (tests/fixtures/make-fixtures.sh).
Image fixture() {
  auto image = load_image(testing::fixture_path("fractal-field-160x120.png"));
  if (!image) throw std::runtime_error(image.error());
  return std::move(image).value();
}

class RealModel : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    auto folder = testing::find_model_folder(GetParam());
    if (!folder) GTEST_FAIL() << "model files " << GetParam() << " not found: run scripts/setup-tools.sh";
    auto loaded = load_network(*folder / (GetParam() + ".param"), *folder / (GetParam() + ".bin"));
    ASSERT_TRUE(loaded) << loaded.error();
    network_ = std::move(loaded).value();
  }

  Image upscale(const Image& input, Precision precision, int tile_size = 1000) {
    InferenceSession session(network_, precision);
    return upscale_image(session, network_.scale, input, TileSettings{tile_size, kMargin});
  }

  Network network_;
};

TEST_P(RealModel, AreaDownscaledResultMatchesTheInput) {
  const Image input = fixture();
  const Image output = upscale(input, resolve_precision(PrecisionChoice::automatic, network_, {}).value().precision);
  ASSERT_EQ(output.width, input.width * 4);
  ASSERT_EQ(output.height, input.height * 4);
  const Image back = area_downscale(output, 4);
  EXPECT_GT(psnr(back, input), kFaithfulPsnr);
  // A washed-out result, as a runner with a broken colour path gives, must fail the same check.
  EXPECT_LT(psnr(testing::washed_out(back, 0.6), input), kFaithfulPsnr);
}

// Whichever precision is the default, it must stay within 35 dB of fp32; bf16 is held to that
// even where it isn't the default.
TEST_P(RealModel, Bf16StaysCloseToFp32) {
  if (!bf16_convolution_available()) GTEST_SKIP() << "no native bf16 on this processor";
  const Image input = testing::crop(fixture(), 32, 24, 96, 72);
  EXPECT_GT(psnr(upscale(input, Precision::bf16), upscale(input, Precision::fp32)), kPrecisionPsnr);
}

TEST_P(RealModel, TilesLeaveNoVisibleSeams) {
  const Image input = testing::crop(fixture(), 32, 24, 96, 72);
  const Image whole = upscale(input, Precision::fp32);
  const Image tiled = upscale(input, Precision::fp32, 48);  // 2 x 2 tiles
  EXPECT_GT(psnr(whole, tiled), 45.0);
}

INSTANTIATE_TEST_SUITE_P(Models, RealModel,
                         ::testing::Values("realesr-general-x4v3", "realesr-animevideov3-x4",
                                           "realesrgan-x4plus-anime", "realesrgan-x4plus"),
                         [](const auto& model) {
                           std::string name = model.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace kestrova::upscaler
