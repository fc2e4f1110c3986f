/*
 * Feeds hand-built byte sequences to WeightReader and checks the decoded values, the position it
 * reaches and its error texts. The tests write 32-bit words in the machine's byte order, so on a
 * little-endian machine the low 16 bits of a word are the first half read.
 */
#include "model/weight_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace kestrova::upscaler {
namespace {

std::vector<std::uint8_t> bytes_of(std::initializer_list<std::uint32_t> words) {
  std::vector<std::uint8_t> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.begin(), bytes.size());
  return bytes;
}

TEST(WeightFile, HalfPrecisionBlobsDecodeAndSkipTheirPadding) {
  // Tag, then the halves 1.0, -2.0, 0.5 (padded to 8 bytes), then a raw float 3.0.
  std::vector<std::uint8_t> bytes = bytes_of({0x01306B47u, 0xC0003C00u, 0x00003800u});
  const float three = 3.0f;
  bytes.resize(bytes.size() + 4);
  // The tag takes 4 bytes, three halves take 6 and the padding 2, so the raw float belongs at
  // offset 12. A reader that ignored the padding would start it at 10.
  std::memcpy(bytes.data() + 12, &three, 4);
  WeightReader reader(bytes);
  auto halves = reader.read_tagged(3, "kernel");
  ASSERT_TRUE(halves) << halves.error();
  EXPECT_EQ(halves.value(), (std::vector<float>{1.0f, -2.0f, 0.5f}));
  auto raw = reader.read_raw(1, "bias");
  ASSERT_TRUE(raw) << raw.error();
  EXPECT_EQ(raw.value(), std::vector<float>{3.0f});
  EXPECT_EQ(reader.remaining(), 0u);
}

TEST(WeightFile, HalfPrecisionSpecialValues) {
  // Smallest subnormal, largest finite, negative zero.
  WeightReader reader(bytes_of({0x01306B47u, 0x7BFF0001u, 0x00008000u}));
  auto values = reader.read_tagged(3, "kernel");
  ASSERT_TRUE(values) << values.error();
  // The bit pattern 0x0001 is the smallest step of a half, 2^-24.
  EXPECT_FLOAT_EQ(values.value()[0], 5.9604645e-08f);
  EXPECT_FLOAT_EQ(values.value()[1], 65504.0f);
  // Negative zero compares equal to zero, so only the sign bit can show that it was kept.
  EXPECT_TRUE(std::signbit(values.value()[2]));
}

TEST(WeightFile, FloatTagReadsPlainFloats) {
  const float values[2] = {0.25f, -7.0f};
  // One word for the zero tag and two as room for the floats copied in at offset 4.
  std::vector<std::uint8_t> bytes = bytes_of({0u, 0u, 0u});
  std::memcpy(bytes.data() + 4, values, 8);
  WeightReader reader(bytes);
  auto read = reader.read_tagged(2, "kernel");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value(), (std::vector<float>{0.25f, -7.0f}));
}

TEST(WeightFile, ErrorsNameTheBlob) {
  WeightReader quantized(bytes_of({0x000D4B38u, 0u}));
  auto q = quantized.read_tagged(4, "the weights of layer \"c\"");
  ASSERT_FALSE(q);
  // The tag is printed in hexadecimal without its leading zeros.
  EXPECT_EQ(q.error(), "unsupported weight storage 0xd4b38 in the weights of layer \"c\"");

  WeightReader short_file(bytes_of({0x01306B47u, 0u}));
  // Four halves need 8 bytes, but only 4 follow the tag.
  auto s = short_file.read_tagged(4, "the weights of layer \"c\"");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "the weight file ends inside the weights of layer \"c\"");
}

}  // namespace
}  // namespace kestrova::upscaler
