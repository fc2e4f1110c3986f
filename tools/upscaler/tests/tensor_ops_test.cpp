/*
 * Checks the float tensor operations on small tensors, comparing them with simple per-element
 * formulas or with the separate layers that a fused operation stands for. labelled writes each
 * element's coordinates into its value, so a moved element shows its source, while random_tensor
 * supplies repeatable data for the arithmetic. Both sides of a comparison use the same
 * channels-last layout, which at() turns into flat indices. Moved values must match exactly;
 * bicubic and weighted results are allowed rounding differences.
 */
#include "float/tensor_ops.h"

#include <gtest/gtest.h>

#include "model/float_formats.h"
#include "random_model.h"

namespace kestrova::upscaler {
namespace {

// Channels-last index.
size_t at(Shape s, int c, int y, int x) { return (static_cast<size_t>(y) * s.width + x) * s.channels + c; }

// Each value tells where it came from: 100 * channel + 10 * y + x.
Tensor labelled(Shape shape) {
  // Labels stay unique as long as height and width are at most 10. Channel 6, row 1, column 2
  // gives 612, a whole number that float holds exactly.
  Tensor tensor(shape, ElementType::f32);
  for (int c = 0; c < shape.channels; ++c)
    for (int y = 0; y < shape.height; ++y)
      for (int x = 0; x < shape.width; ++x) tensor.f32()[at(shape, c, y, x)] = static_cast<float>(100 * c + 10 * y + x);
  return tensor;
}

TEST(TensorOps, PixelShuffleMovesChannelsIntoBlocks) {
  // 8 channels, factor 2: output channel c, block offset (dy, dx) comes from input channel
  // 4c + 2dy + dx (channel-major) or (2dy + dx) * 2 + c (the other order).
  const Shape in_shape{8, 2, 3};
  const Tensor in = labelled(in_shape);
  for (bool channel_major : {true, false}) {
    Tensor out({2, 4, 6}, ElementType::f32);
    pixel_shuffle(in, out, PixelShuffleLayer{2, channel_major});
    for (int c = 0; c < 2; ++c)
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
          const int dy = y % 2, dx = x % 2;
          // For output channel 1 at y = 3, x = 4 the offsets are dy = 1 and dx = 0. Channel-major
          // order reads channel 4 + 2 + 0 = 6, the other order channel 2 * 2 + 1 = 5. The input
          // pixel is row 1, column 2, so the labels expected are 612 and 512.
          const int source = channel_major ? 4 * c + 2 * dy + dx : (2 * dy + dx) * 2 + c;
          EXPECT_EQ(out.f32()[at(out.shape(), c, y, x)], 100 * source + 10 * (y / 2) + x / 2)
              << c << " " << y << " " << x;
        }
  }
}

// The int8 path's fused ending must equal the three layers it replaces, in both channel orders.
TEST(TensorOps, PixelShuffleAddEqualsShuffleEnlargeAndAdd) {
  const Tensor picture = testing::random_tensor({3, 5, 7}, 22);
  for (int factor : {2, 3, 4}) {
    // Three output channels need 3 * factor² input channels, so 12, 27 and 48 here. Height and
    // width equal the picture's, so both enlarge to the same result shape.
    const Tensor in = testing::random_tensor({3 * factor * factor, 5, 7}, 21, -1.0f, 1.0f);
    const Shape result{3, 5 * factor, 7 * factor};
    for (bool channel_major : {true, false}) {
      const PixelShuffleLayer layer{factor, channel_major};
      Tensor shuffled(result, ElementType::f32), enlarged(result, ElementType::f32);
      Tensor expected(result, ElementType::f32), fused(result, ElementType::f32);
      pixel_shuffle(in, shuffled, layer);
      resize_nearest(picture, enlarged);
      combine_binary(shuffled, enlarged, expected, BinaryOperation::add);
      pixel_shuffle_add(in, picture, fused, layer);
      // The comparison is exact, so the fused version has to perform the same single float
      // addition per element as the separate steps.
      for (size_t i = 0; i < expected.element_count(); ++i)
        ASSERT_EQ(fused.f32()[i], expected.f32()[i]) << "x" << factor << " at " << i;
    }
  }
}

TEST(TensorOps, NearestResizeRepeatsPixels) {
  const Tensor in = labelled({3, 2, 2});
  Tensor out({3, 8, 8}, ElementType::f32);
  resize_nearest(in, out);
  // The scale is 8 / 2 = 4, so integer division maps output columns 0 to 3 to input column 0 and 4
  // to 7 to column 1.
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(out.f32()[at(out.shape(), c, y, x)], 100 * c + 10 * (y / 4) + x / 4);
}

TEST(TensorOps, BicubicResizeKeepsFlatAndLinearPictures) {
  // A ramp in x: away from the clamped borders, cubic convolution reproduces linear functions,
  // so halving samples the ramp at the centre of each output pixel.
  Tensor ramp({1, 4, 16}, ElementType::f32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) ramp.f32()[at(ramp.shape(), 0, y, x)] = static_cast<float>(x);
  Tensor half({1, 2, 8}, ElementType::f32);
  resize_bicubic(ramp, half);
  // Output pixel x is centred at (x + 0.5) * 2 - 0.5 = 2x + 0.5, so x = 3 expects 6.5. Columns 0
  // and 7 are left out because their kernels reach past the edge: column 0 is centred at 0.5 and
  // would need a pixel at -1.
  for (int x = 1; x < 7; ++x) EXPECT_NEAR(half.f32()[at(half.shape(), 0, 1, x)], 2 * x + 0.5, 1e-4) << x;

  // Three quarters of a flat picture stays flat.
  Tensor flat({2, 8, 8}, ElementType::f32);
  for (size_t i = 0; i < flat.element_count(); ++i) flat.f32()[i] = 0.25f;
  Tensor smaller({2, 6, 6}, ElementType::f32);
  resize_bicubic(flat, smaller);
  // Going from 8 to 6 pixels gives the samples different fractional positions, so this holds only
  // if the kernel weights sum to one at each of them.
  for (size_t i = 0; i < smaller.element_count(); ++i) EXPECT_NEAR(smaller.f32()[i], 0.25f, 1e-6);
}

TEST(TensorOps, EltwiseWeighsItsInputsAndMayWriteOverTheFirst) {
  Tensor a = testing::random_tensor({4, 3, 3}, 1);
  const Tensor b = testing::random_tensor({4, 3, 3}, 2);
  // Seed 1 again, so this equals a before the call. It is needed because a is both the first input
  // and the destination, and its old values are gone afterwards.
  const Tensor original = testing::random_tensor({4, 3, 3}, 1);
  const Tensor* inputs[] = {&a, &b};
  combine_eltwise(inputs, a, EltwiseLayer{EltwiseOperation::sum, {0.2f, 1.0f}});
  for (size_t i = 0; i < a.element_count(); ++i) ASSERT_FLOAT_EQ(a.f32()[i], 0.2f * original.f32()[i] + b.f32()[i]);

  Tensor maximum({4, 3, 3}, ElementType::f32);
  const Tensor* pair[] = {&original, &b};
  // Maximum is given an empty weight list, whereas the sum above takes one weight per input.
  combine_eltwise(pair, maximum, EltwiseLayer{EltwiseOperation::maximum, {}});
  for (size_t i = 0; i < a.element_count(); ++i) ASSERT_EQ(maximum.f32()[i], std::max(original.f32()[i], b.f32()[i]));
}

TEST(TensorOps, BinaryOperations) {
  // Values of both signs exercise more than magnitudes, and subtraction is the case that would
  // reveal swapped operands.
  const Tensor a = testing::random_tensor({2, 2, 3}, 3, -1, 1);
  const Tensor b = testing::random_tensor({2, 2, 3}, 4, -1, 1);
  const struct {
    BinaryOperation operation;
    float (*expected)(float, float);
  } cases[] = {
      {BinaryOperation::add, [](float x, float y) { return x + y; }},
      {BinaryOperation::subtract, [](float x, float y) { return x - y; }},
      {BinaryOperation::multiply, [](float x, float y) { return x * y; }},
      {BinaryOperation::minimum, [](float x, float y) { return std::min(x, y); }},
  };
  for (const auto& c : cases) {
    Tensor out({2, 2, 3}, ElementType::f32);
    combine_binary(a, b, out, c.operation);
    for (size_t i = 0; i < out.element_count(); ++i) ASSERT_FLOAT_EQ(out.f32()[i], c.expected(a.f32()[i], b.f32()[i]));
  }
}

TEST(TensorOps, ConcatStacksChannelsAndConvertsTypes) {
  const Tensor first = labelled({2, 2, 2});
  Tensor second({3, 2, 2}, ElementType::bf16);
  // bfloat16 keeps 8 significant bits, so near 1000 it can only represent multiples of 4 and a
  // value like 1001 is rounded. The expected values are therefore read back from second and not
  // computed from i.
  for (size_t i = 0; i < second.element_count(); ++i)
    second.bf16()[i] = float_to_bfloat16(static_cast<float>(i) + 1000);
  for (ElementType type : {ElementType::f32, ElementType::bf16}) {
    Tensor out({5, 2, 2}, type);
    const Tensor* inputs[] = {&first, &second};
    concat_channels(inputs, out);
    auto value = [&](size_t i) { return type == ElementType::f32 ? out.f32()[i] : bfloat16_to_float(out.bf16()[i]); };
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) {
        // The labels of first reach at most 111, and bfloat16 holds whole numbers up to 256
        // exactly, so exact comparison works for both output types.
        for (int c = 0; c < 2; ++c) EXPECT_EQ(value(at(out.shape(), c, y, x)), 100 * c + 10 * y + x);
        for (int c = 0; c < 3; ++c)
          EXPECT_EQ(value(at(out.shape(), 2 + c, y, x)), bfloat16_to_float(second.bf16()[at(second.shape(), c, y, x)]));
      }
  }
}

}  // namespace
}  // namespace kestrova::upscaler
