/*
 * Feeds short network descriptions to the parser as strings and checks the layers, blob names and
 * typed parameters that come back, or the message of a refusal. Each test asserts success or
 * failure first, because the checks after it rely on that. The last test goes through a path
 * instead.
 */
#include "model/param_file.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestrova::upscaler {
namespace {

TEST(ParamFile, ReadsLayersBlobsAndParameters) {
  // The second line counts 3 layers and 4 blobs (data, a, b, out). In a layer line the two counts
  // split the names after them: 1 2 data a b is one bottom, then two tops.
  auto file = parse_param_text(
      "7767517\n"
      "3 4\n"
      "Input            data      0 1 data\n"
      "Split            split0    1 2 data a b\n"
      "Convolution      conv/0    1 1 a out 0=32 1=3 5=1 6=864 9=2 -23310=1,2.000000e-01 -23311=2,5,-1.5e+00\n");
  ASSERT_TRUE(file) << file.error();
  const auto& layers = file.value().layers;
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[1].type, "Split");
  EXPECT_EQ(layers[1].bottoms, std::vector<std::string>{"data"});
  EXPECT_EQ(layers[1].tops, (std::vector<std::string>{"a", "b"}));
  const auto& conv = layers[2];
  EXPECT_EQ(conv.name, "conv/0");
  EXPECT_EQ(conv.params.get_int(0, -1), 32);
  EXPECT_EQ(conv.params.get_int(6, -1), 864);
  EXPECT_EQ(conv.params.get_int(7, -1), -1);  // absent: the fallback
  // An array starts with its length, so 1,2.000000e-01 holds the single value 0.2.
  EXPECT_EQ(conv.params.get_floats(10), std::vector<float>{0.2f});
  ASSERT_EQ(conv.params.get_floats(11).size(), 2u);  // id -23311 holds parameter 11's array
  EXPECT_FLOAT_EQ(conv.params.get_floats(11)[1], -1.5f);
}

TEST(ParamFile, ScalarRealsAndIntegersAreTold) {
  auto file = parse_param_text("7767517\n1 1\nInterp up 1 1 a b 0=1 1=4.000000e+00 2=2.5 3=7\n");
  ASSERT_TRUE(file) << file.error();
  const auto& p = file.value().layers[0].params;
  EXPECT_FLOAT_EQ(p.get_float(1, 0), 4.0f);
  EXPECT_FLOAT_EQ(p.get_float(2, 0), 2.5f);
  EXPECT_EQ(p.get_int(3, 0), 7);
}

TEST(ParamFile, AnIntegerReadOfARealBeyondAnIntIsTheNearestInt) {
  auto file = parse_param_text("7767517\n1 1\nInterp up 1 1 a b 0=2.9 1=4e20 2=-4e20 3=-2.9\n");
  ASSERT_TRUE(file) << file.error();
  const auto& p = file.value().layers[0].params;
  // Fractions are cut towards zero: 2.9 gives 2 and -2.9 gives -2, where rounding down would give
  // -3.
  EXPECT_EQ(p.get_int(0, 0), 2);
  // Casting 4e20 straight to int is undefined in C++, so the expected result needs a clamp before
  // the cast.
  EXPECT_EQ(p.get_int(1, 0), std::numeric_limits<int>::max());
  EXPECT_EQ(p.get_int(2, 0), std::numeric_limits<int>::min());
  EXPECT_EQ(p.get_int(3, 0), -2);
}

TEST(ParamFile, RejectsMalformedFiles) {
  // Each error is a fragment to find in the message. Split s declares 1 + 3 names but has two;
  // -23310=3,1.0 promises three elements and has one.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"1234\n1 1\nInput data 0 1 data\n", "magic number"},
      {"7767517\n2 2\nInput data 0 1 data\n", "declares 2 layers but lists 1"},
      {"7767517\n1 2\nSplit s 1 3 a b\n", "malformed blob counts in layer \"s\""},
      {"7767517\n1 1\nInterp up 1 1 a b 1=abc\n", "malformed number \"abc\" in layer \"up\""},
      {"7767517\n1 1\nConvolution c 1 1 a b -23310=3,1.0\n", "malformed array value"},
      {"7767517\n1 1\nConvolution c 1 1 a b 0:3\n", "malformed parameter \"0:3\""},
  };
  for (const auto& c : cases) {
    auto file = parse_param_text(c.text);
    ASSERT_FALSE(file) << c.text;
    EXPECT_NE(file.error().find(c.error), std::string::npos) << file.error();
  }
}

TEST(ParamFile, MissingFileNamesThePathAndTheSystemError) {
  auto file = read_param_file("/nonexistent/model.param");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "/nonexistent/model.param: No such file or directory");
}

}  // namespace
}  // namespace kestrova::upscaler
