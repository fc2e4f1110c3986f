// Int8 calibration: its file, the checks that tie it to one model, and the calibration itself.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

#include "calibrate/calibrator.h"
#include "int8/int8_model.h"
#include "int8/quantized_session.h"
#include "model/network_loader.h"
#include "picture_metrics.h"
#include "random_model.h"
#include "runner/image_file.h"
#include "runner/image_upscaler.h"
#include "test_paths.h"

namespace kestrova::upscaler {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

Int8Calibration sample_calibration() {
  Int8Calibration calibration;
  calibration.model = "tiny";
  calibration.checksums = {"aa", "bb"};
  calibration.automatic = false;
  calibration.note = "below 40 dB on text";
  calibration.clipped_share = 0.0025;
  calibration.pictures = {"sky.png", "wood.png"};
  calibration.layers = {{"c0", {1.0f / 255, 0}, {0.5f, 0.25f}, {0.125f, -0.5f}, {0x5a, 0x01, 0xff}},
                        {"c1", {0.0123f, 131}, {}, {1e-3f, 2e-3f, 3e-3f}, {}}};
  return calibration;
}

TEST(CalibrationFile, WritesAndReadsBackEveryField) {
  TemporaryFolder folder;
  const fs::path path = folder.path() / "tiny.int8.json";
  const Int8Calibration written = sample_calibration();
  ASSERT_TRUE(write_calibration_file(path, written));
  auto read = read_calibration_file(path);
  ASSERT_TRUE(read) << read.error();
  const Int8Calibration& c = read.value();
  EXPECT_EQ(c.model, "tiny");
  EXPECT_EQ(c.checksums, written.checksums);
  EXPECT_FALSE(c.automatic);
  EXPECT_EQ(c.note, written.note);
  EXPECT_EQ(c.clipped_share, 0.0025);
  EXPECT_EQ(c.pictures, written.pictures);
  ASSERT_EQ(c.layers.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(c.layers[i].name, written.layers[i].name);
    EXPECT_EQ(c.layers[i].input.scale, written.layers[i].input.scale);  // floats survive exactly
    EXPECT_EQ(c.layers[i].input.zero_point, written.layers[i].input.zero_point);
    EXPECT_EQ(c.layers[i].output_equalization, written.layers[i].output_equalization);
    EXPECT_EQ(c.layers[i].bias_correction, written.layers[i].bias_correction);
    EXPECT_EQ(c.layers[i].weight_rounding, written.layers[i].weight_rounding);
  }
}

// Each case spoils one thing in a file that was valid, so the error can only come from that
// change. The good text is taken from the writer itself, which keeps the cases in step with the
// format.
TEST(CalibrationFile, BadFilesGiveErrorsNamingTheFile) {
  TemporaryFolder folder;
  const fs::path path = folder.path() / "bad.int8.json";
  ASSERT_TRUE(write_calibration_file(path, sample_calibration()));
  std::string good;
  {
    std::ifstream stream(path);
    good.assign(std::istreambuf_iterator<char>(stream), {});
  }
  // Changes only the first match, so a replaced layer precision hits layer c0, which one case
  // expects by name. The check on `at` reports a search text that the writer no longer produces.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // `error` is a fragment that must appear in the message, not the whole message.
  const struct {
    std::string what;
    std::string text;
    std::string error;
  } cases[] = {
      {"not JSON", "{\"format\": ", "parse error"},
      {"another format", replaced("kestrova-upscaler-int8-calibration", "something-else"),
       "not an int8 calibration file"},
      {"newer version", replaced("\"version\": 1", "\"version\": 2"), "calibration format version 2 is not supported"},
      {"zero point out of range", replaced("\"zero_point\": 131", "\"zero_point\": 300"), "invalid input quantizer"},
      {"negative equalization", replaced("0.25", "-0.25"), "invalid equalization factor"},
      {"missing layers", replaced("\"layers\"", "\"strata\""), "layers"},
      {"unknown precision", replaced("\"precision\": \"int8\"", "\"precision\": \"int4\""),
       "unknown precision \"int4\""},
      // The two modes of earlier versions that the runner no longer has.
      {"plain rounding", replaced("\"dither\": true", "\"dither\": false"),
       "for plain rounding without dither, which this version of the runner no longer has; remake it with "
       "kestrova-upscaler --calibrate"},
      {"no dither named", replaced("\"dither\": true,", ""), "for plain rounding without dither"},
      {"a layer in floating point", replaced("\"precision\": \"int8\"", "\"precision\": \"float\""),
       "layer \"c0\" is kept in floating point, which this version of the runner no longer does; remake it with "
       "kestrova-upscaler --calibrate"},
  };
  // Every case overwrites the same path. The stream is a temporary that closes at the end of its
  // statement, so the text is on disk before it is read.
  for (const auto& c : cases) {
    std::ofstream(path) << c.text;
    auto read = read_calibration_file(path);
    ASSERT_FALSE(read) << c.what;
    EXPECT_NE(read.error().find(path.string()), std::string::npos) << c.what << ": " << read.error();
    EXPECT_NE(read.error().find(c.error), std::string::npos) << c.what << ": " << read.error();
  }
}

// A small compact model written as files, with pictures to calibrate it.
class TinyModel : public ::testing::Test {
 protected:
  // Builds the model from generated text and weights with a fixed seed, so each test starts from
  // the same network. The pieces are 48x40 crops of one picture, starting at columns 0, 40 and 80
  // of row 30 and thus ending at row 69. The check picture starts at row 70, so it shares no pixel
  // with the pictures used for calibration.
  void SetUp() override {
    const std::string text = testing::compact_network_text();
    std::ofstream(folder_.path() / "tiny.param") << text;
    const auto weights = testing::random_weight_file(text, 11);
    std::ofstream(folder_.path() / "tiny.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(weights.data()), static_cast<std::streamsize>(weights.size()));
    files_ = locate_model(folder_.path(), "tiny", 4);
    network_ = load_network(files_.param, files_.bin).value();
    compact_ = find_compact_structure(network_).value();
    const Image field = load_image(testing::fixture_path("fractal-field-160x120.png")).value();
    for (int i = 0; i < 3; ++i)
      pictures_.push_back({"piece" + std::to_string(i), testing::crop(field, 40 * i, 30, 48, 40)});
    check_ = testing::crop(field, 100, 70, 48, 40);
  }

  // Higher means closer to the float network. A tile size of 1000 holds the whole 48x40 picture in
  // one tile without a margin, so tile seams play no part in the difference.
  double psnr_against_float(const QuantizedNetwork& quantized) {
    InferenceSession exact(network_, Precision::fp32);
    InferenceSession int8(network_, quantized);
    const TileSettings whole{1000, 0};
    return testing::psnr(upscale_image(exact, 4, check_, whole), upscale_image(int8, 4, check_, whole));
  }

  TemporaryFolder folder_;
  ModelFiles files_;
  Network network_;
  CompactNetwork compact_;
  std::vector<NamedPicture> pictures_;
  Image check_;
};

TEST_F(TinyModel, CalibrationDescribesEveryConvolution) {
  auto calibration = calibrate_int8(compact_, pictures_);
  ASSERT_TRUE(calibration) << calibration.error();
  const auto& layers = calibration.value().layers;
  ASSERT_EQ(layers.size(), 4u);
  EXPECT_EQ(layers[0].name, "c0");
  EXPECT_EQ(layers[0].input.scale, 1.0f / 255);  // the picture itself
  EXPECT_EQ(layers[0].input.zero_point, 0);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(layers[i].output_equalization.size(), i < 3 ? 16u : 0u) << i;
    EXPECT_EQ(layers[i].bias_correction.size(), i < 3 ? 16u : 48u) << i;
  }
  EXPECT_EQ(calibration.value().pictures, (std::vector<std::string>{"piece0", "piece1", "piece2"}));
  EXPECT_EQ(calibration.value().clipped_share, 0.001);
}

// Calibration must earn its keep: against one fixed quantizer for every layer and no equalization
// or bias correction, the calibrated network is much closer to the float one.
TEST_F(TinyModel, CalibratedInt8IsFarCloserToFloatThanAFixedQuantizer) {
  auto calibration = calibrate_int8(compact_, pictures_);
  ASSERT_TRUE(calibration) << calibration.error();
  // The calibration is measured on the check picture, which it has not seen.
  const double calibrated = psnr_against_float(quantize_network(compact_, calibration.value()).value());

  // The baseline starts as a copy, so weight rounding stays as calibrated and only the input
  // quantizers, equalization and bias correction differ.
  Int8Calibration fixed = calibration.value();
  for (size_t i = 0; i < fixed.layers.size(); ++i) {
    auto& layer = fixed.layers[i];
    // The first layer keeps its quantizer because it reads the picture itself. The others get a
    // range of about -8 to 8: (0 - 128) * 16 / 255 is -8.03 and (255 - 128) * 16 / 255 is 7.97.
    if (i > 0) layer.input = {16.0f / 255, 128};
    // A factor of 1 and a correction of 0 are the neutral values, which switch both steps off.
    std::fill(layer.output_equalization.begin(), layer.output_equalization.end(), 1.0f);
    std::fill(layer.bias_correction.begin(), layer.bias_correction.end(), 0.0f);
  }
  const double naive = psnr_against_float(quantize_network(compact_, fixed).value());
  // The first limit demands absolute quality, the second a clear gain over the baseline; either
  // alone could pass with a poor calibration or a baseline that is already good.
  EXPECT_GT(calibrated, 38.0);
  EXPECT_GT(calibrated, naive + 6.0) << "naive " << naive;
}

// The int8 session stores the tile's window straight into the picture as it shuffles the last
// convolution's stripes: the same bytes as converting its f32 result, and nothing outside the
// window touched.
TEST_F(TinyModel, Int8WritesItsWindowIntoThePictureAsTheFloatResultWouldGive) {
  // Runs the same tile twice, once returning floats that store_result converts and once with a
  // window, and compares the two pictures byte for byte.
  const QuantizedNetwork quantized = quantize_network(compact_, calibrate_int8(compact_, pictures_).value()).value();
  InferenceSession session(network_, quantized);
  // Makes a fresh tensor for each run, since run takes its input as a temporary. The values are
  // interleaved and scaled to 0..1, as the upscaler prepares its tiles.
  const auto tile = [&] {
    Tensor input({3, check_.height, check_.width}, ElementType::f32);
    for (size_t i = 0; i < check_.rgb.size(); ++i) input.f32()[i] = static_cast<float>(check_.rgb[i]) / 255.0f;
    return input;
  };
  // The fill value 7 marks untouched pixels, so a stray write outside the window shows up.
  const Image blank{200, 170, std::vector<std::uint8_t>(200 * 170 * 3, 7)};
  Image converted = blank;
  Image stored = blank;
  const Tensor result = session.run(tile());
  ASSERT_EQ(result.shape(), (Shape{3, 160, 192}));
  // The window starts at column 5 and row 9 of the 192x160 result, so mixing up source and target
  // offsets would change the bytes.
  store_result(result, PictureWindow{&converted, 5, 9, 150, 120, 20, 30});
  const PictureWindow window{&stored, 5, 9, 150, 120, 20, 30};
  // An empty tensor is the sign that the session has stored the window itself; upscale_image
  // relies on it to skip its own store.
  EXPECT_TRUE(session.run(tile(), {}, &window).empty());
  EXPECT_EQ(stored.rgb, converted.rgb);
  // Guards against both pictures being equal only because neither was written.
  EXPECT_NE(stored.rgb, blank.rgb);
  // Rows 30-149 and columns 20-169 only.
  for (int y : {0, 29, 150, 169}) {
    // Probes the corners of the picture and the pixels diagonally next to the window's corners,
    // where an offset or size wrong by one would show.
    for (int x : {0, 19, 170, 199}) EXPECT_EQ(stored.rgb[(static_cast<size_t>(y) * 200 + x) * 3], 7) << x << "," << y;
  }
}

// Band by band, with bands of any height on any kernels, the session gives the bytes of computing
// each layer over the whole tile (bands as tall as the tile), on tiles one row high, a few rows high
// and taller than the bands; with a twentieth of each activation's values beyond its range, so that
// clipped values are carried across the bands too.
TEST_F(TinyModel, Int8BandsGiveTheSameResultAsWholeLayers) {
  const QuantizedNetwork quantized =
      quantize_network(compact_, calibrate_int8(compact_, pictures_, {}, 0.05).value()).value();
  const auto tile = [&](int height) {
    const Image crop = testing::crop(check_, 0, 0, check_.width, height);
    Tensor input({3, height, crop.width}, ElementType::f32);
    for (size_t i = 0; i < crop.rgb.size(); ++i) input.f32()[i] = static_cast<float>(crop.rgb[i]) / 255.0f;
    return input;
  };
  const auto run = [&](Int8Kernels kernels, int band_rows, int height) {
    BufferPool pool;
    QuantizedSession session(quantized, pool, kernels, band_rows);
    return session.run(tile(height));
  };
  for (Int8Kernels kernels : {Int8Kernels::fastest, Int8Kernels::vector_units, Int8Kernels::onednn}) {
    for (int height : {1, 7, 40}) {
      const Tensor whole = run(kernels, height, height);
      for (int band_rows : {1, 2, 5}) {
        const Tensor banded = run(kernels, band_rows, height);
        ASSERT_EQ(banded.shape(), whole.shape());
        EXPECT_EQ(0, std::memcmp(banded.f32(), whole.f32(), whole.element_count() * sizeof(float)))
            << "bands of " << band_rows << " rows, tile " << height << " rows high";
      }
    }
  }
}

// Equalization rescales values inside the network, and that must cancel out by the end. The test
// runs the equalized weights in floats, so int8 rounding cannot hide or cause a difference.
TEST_F(TinyModel, EqualizationLeavesTheFloatNetworkUnchanged) {
  Int8Calibration calibration = calibrate_int8(compact_, pictures_).value();
  const auto equalized = equalized_convolutions(compact_, calibration, false);
  // Run both chains in floats by hand on a few pixels' worth of input: swap the equalized
  // layers into a copy of the network.
  Network copy = network_;
  size_t next = 0;
  for (Layer& layer : copy.layers) {
    // Takes the equalized layers in order, which relies on their following the network's own order
    // of convolutions.
    if (std::holds_alternative<ConvolutionLayer>(layer.parameters)) layer.parameters = equalized[next++];
  }
  InferenceSession original(network_, Precision::fp32), changed(copy, Precision::fp32);
  const TileSettings whole{1000, 0};
  // Not exact equality, because rescaled floats round differently; 60 dB is an average error of
  // about a quarter of one 8-bit step.
  EXPECT_GT(testing::psnr(upscale_image(original, 4, check_, whole), upscale_image(changed, 4, check_, whole)), 60.0);
}

// Goes through three states of the same folder: no calibration file, a matching one, and one left
// behind after the weights have changed.
TEST_F(TinyModel, Int8ModelIsTiedToTheModelFiles) {
  auto missing = load_int8_model(files_, network_);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("model \"tiny\" has no int8 calibration (" + calibration_path(files_).string() +
                                 " not found; make one with kestrova-upscaler --calibrate)"),
            std::string::npos)
      << missing.error();

  Int8Calibration calibration = calibrate_int8(compact_, pictures_).value();
  // Calibration works on the network in memory, so the checksums of the files are filled in here
  // before writing; without them the file would not match the model.
  calibration.checksums = model_checksums(files_).value();
  ASSERT_TRUE(write_calibration_file(calibration_path(files_), calibration));
  auto loaded = load_int8_model(files_, network_);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_TRUE(int8_readiness(loaded).automatic);

  // The same model name with other weights.
  const auto other = testing::random_weight_file(testing::compact_network_text(), 12);
  // Only the file on disk changes, while network_ keeps the old weights, so the mismatch has to be
  // found from the files.
  std::ofstream(files_.bin, std::ios::binary)
      .write(reinterpret_cast<const char*>(other.data()), static_cast<std::streamsize>(other.size()));
  auto mismatch = load_int8_model(files_, network_);
  ASSERT_FALSE(mismatch);
  EXPECT_NE(mismatch.error().find("was made for other files than model \"tiny\" (checksum mismatch)"),
            std::string::npos)
      << mismatch.error();
  // The load error must survive as the readiness problem, because that is the text the program
  // prints when int8 was asked for.
  const Int8Readiness readiness = int8_readiness(mismatch);
  EXPECT_FALSE(readiness.usable);
  EXPECT_EQ(readiness.problem, mismatch.error());
}

// The narrowest range that leaves at most a thousandth of the values outside: uniform values keep
// nearly their whole range, a heavy tail is cut where only a thousandth lies beyond, 0 stays inside.
TEST(BestQuantizer, LeavesAThousandthOfTheValuesOutsideTheNarrowestRange) {
  std::mt19937 random(5);
  auto tensor_of = [&](int side, float low, float high) {
    Tensor tensor({1, side, side}, ElementType::f32);
    std::uniform_real_distribution<float> value(low, high);
    for (size_t i = 0; i < tensor.element_count(); ++i) tensor.f32()[i] = value(random);
    return tensor;
  };
  const auto outside = [](const Tensor& values, InputQuantizer quantizer) {
    const float low = -quantizer.scale * static_cast<float>(quantizer.zero_point);
    const float high = low + 255 * quantizer.scale;
    size_t count = 0;
    for (size_t i = 0; i < values.element_count(); ++i) count += values.f32()[i] < low || values.f32()[i] > high;
    return static_cast<double>(count) / static_cast<double>(values.element_count());
  };
  const Tensor spread = tensor_of(200, -1.0f, 3.0f);
  const InputQuantizer both_signs = best_quantizer({&spread});
  EXPECT_NEAR(both_signs.scale, 4.0f / 255, 0.02f / 255);
  EXPECT_NEAR(both_signs.zero_point, 64, 1);
  EXPECT_LE(outside(spread, both_signs), 1e-3);

  const Tensor positive = tensor_of(200, 0.0f, 2.0f);
  EXPECT_EQ(best_quantizer({&positive}).zero_point, 0);  // 0 stays exact

  // Four million values in [-1, 1] and one percent of them spread up to 1000: the range ends where a
  // thousandth lie beyond (about 900), not at 1000, nor at 1 (where a hundredth would).
  Tensor tail = tensor_of(2000, -1.0f, 1.0f);
  std::uniform_real_distribution<float> far(1.0f, 1000.0f);
  for (size_t i = 0; i < tail.element_count(); i += 100) tail.f32()[i] = far(random);
  const InputQuantizer cut = best_quantizer({&tail});
  const float top = cut.scale * static_cast<float>(255 - cut.zero_point);
  EXPECT_NEAR(top, 900.0f, 15.0f);
  EXPECT_LE(outside(tail, cut), 1e-3);
  EXPECT_GT(outside(tail, cut), 0.9e-3);
}

}  // namespace
}  // namespace kestrova::upscaler
