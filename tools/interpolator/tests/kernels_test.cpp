// The runner's own kernels against the plain layers of reference_layers: resizing, the warp, the
// element-by-element operations, the layout changes and the pixel shuffle, over tables of sizes,
// borders and flows that point outside the picture.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "elementwise_kernels.h"
#include "layout_kernels.h"
#include "parallel_rows.h"
#include "reference_layers.h"
#include "resize_kernel.h"
#include "shared_parts.h"
#include "warp_kernel.h"

namespace kestrova::interpolator {
namespace {

using testing::from_blob;
using testing::largest_difference;
using testing::Planes;
using testing::random_planes;
using testing::to_blob;

// --- Resizing -------------------------------------------------------------------------------

struct ResizeCase {
  const char* name;
  ResizeMode mode;
  Shape input;
  int output_height, output_width;
  // When set, the corner pixels of input and output are laid onto each other; otherwise the
  // pictures' outer edges are.
  bool align_corners;
};

void PrintTo(const ResizeCase& c, std::ostream* out) { *out << c.name; }

class Resize : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(Resize, MatchesThePlainLayer) {
  const ResizeCase& c = GetParam();
  const InterpLayer layer{c.mode, 1, 1, c.output_height, c.output_width, c.align_corners};
  const Planes input = random_planes(c.input, 7);
  BufferPool pool;
  const Blob source = to_blob(input, pool);
  Blob result = make_planar(pool, {c.input.channels, c.output_height, c.output_width});
  // Built once for the pair of sizes and then used for all planes and bands, so nothing in it may
  // depend on one plane's values.
  const PlaneResize resize(c.mode, c.input.height, c.input.width, c.output_height, c.output_width, c.align_corners);
  // In bands of three rows, as the session's threads take them.
  for (int plane = 0; plane < c.input.channels; ++plane) {
    // Eight output rows are taken as 0-2, 3-5 and 6-7, with std::min cutting the last band short.
    // A band may start at any row, so the kernel must not count on a previous call having prepared
    // the row above.
    for (int first = 0; first < c.output_height; first += 3)
      resize.run(source.planes[plane], result.planes[plane], first, std::min(c.output_height, first + 3));
  }
  // Both sides compute the same weighted sums but may round them differently, hence a small
  // tolerance instead of equality.
  EXPECT_LE(largest_difference(from_blob(result), testing::reference_interp(layer, input)), 1e-6f);
}

// Besides whole ratios, the table has sizes where the edges matter. "one_pixel_up" and "one_row"
// have no second row or column to blend with, "odd_sizes" shrinks the height while it widens the
// rows, and "nearest_down" goes from 17 rows to 5, which is no whole ratio.
INSTANTIATE_TEST_SUITE_P(Sizes, Resize,
                         ::testing::Values(ResizeCase{"eighth", ResizeMode::bilinear, {7, 64, 96}, 8, 12, false},
                                           ResizeCase{"quarter", ResizeMode::bilinear, {3, 40, 24}, 10, 6, false},
                                           ResizeCase{"eight_times", ResizeMode::bilinear, {6, 6, 5}, 48, 40, false},
                                           ResizeCase{"twice", ResizeMode::bilinear, {2, 9, 13}, 18, 26, false},
                                           ResizeCase{"odd_sizes", ResizeMode::bilinear, {1, 7, 5}, 3, 11, false},
                                           ResizeCase{"one_pixel_up", ResizeMode::bilinear, {2, 1, 1}, 4, 3, false},
                                           ResizeCase{"one_row", ResizeMode::bilinear, {1, 1, 9}, 5, 4, false},
                                           ResizeCase{"corners_aligned", ResizeMode::bilinear, {2, 6, 7}, 11, 13, true},
                                           ResizeCase{"nearest_up", ResizeMode::nearest, {2, 5, 3}, 15, 9, false},
                                           ResizeCase{"nearest_down", ResizeMode::nearest, {1, 17, 10}, 5, 4, false}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// --- Warp -----------------------------------------------------------------------------------

enum class FlowKind { still, subpixel, random_small, far_outside, mixed_edges };

struct WarpCase {
  const char* name;
  Shape picture;
  FlowKind flow;
};

void PrintTo(const WarpCase& c, std::ostream* out) { *out << c.name; }

// Plane 0 holds the horizontal flow and plane 1 the vertical one, in pixels. The seed matters only
// to the two random kinds.
Planes make_flow(FlowKind kind, Shape picture, unsigned seed) {
  Planes flow({2, picture.height, picture.width});
  switch (kind) {
    case FlowKind::still:
      break;
    case FlowKind::subpixel:
      for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
          flow.at(0, y, x) = 0.3f;
          flow.at(1, y, x) = -0.7f;
        }
      }
      break;
    case FlowKind::random_small:
      // Up to three pixels either way: most samples of a larger picture stay inside, while those
      // near the edges cross the border.
      flow = random_planes(flow.shape, seed, -3.0f, 3.0f);
      break;
    case FlowKind::far_outside:
      // Up to 50 pixels either way is more than the sizes it is used with, so many samples reach
      // the limit of two pixels beyond the picture.
      flow = random_planes(flow.shape, seed, -50.0f, 50.0f);
      break;
    case FlowKind::mixed_edges:
      // Every pixel sampled just outside one of the four borders, or exactly on it.
      for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
          // One direction moves at each pixel and the other stays at zero. In a picture 14 wide, x
          // = 4 in row 0 gets -4.5 and samples at -0.5, while x = 5 gets 8.25 and samples at
          // 13.25, just past the last column, 13. The other two kinds sample one row above the top
          // and exactly on the last row.
          const int corner = (x + y) % 4;
          flow.at(0, y, x) = corner == 0   ? -static_cast<float>(x) - 0.5f
                             : corner == 1 ? static_cast<float>(picture.width - 1 - x) + 0.25f
                                           : 0.0f;
          flow.at(1, y, x) = corner == 2   ? -static_cast<float>(y) - 1.0f
                             : corner == 3 ? static_cast<float>(picture.height - 1 - y)
                                           : 0.0f;
        }
      }
      break;
  }
  return flow;
}

class Warp : public ::testing::TestWithParam<WarpCase> {};

TEST_P(Warp, MatchesThePlainLayer) {
  const WarpCase& c = GetParam();
  const Planes picture = random_planes(c.picture, 3, 0.0f, 1.0f);
  const Planes flow = make_flow(c.flow, c.picture, 11);
  BufferPool pool;
  const Blob source = to_blob(picture, pool), flow_blob = to_blob(flow, pool);
  Blob result = make_planar(pool, c.picture), plain = make_planar(pool, c.picture);
  // This struct only points at the planes, so the three blobs have to outlive the calls that use
  // it.
  const WarpPlanes planes{source.planes.data(), flow_blob.planes[0], flow_blob.planes[1], result.planes.data(),
                          c.picture.channels,   c.picture.height,    c.picture.width};
  warp(planes);
  WarpPlanes plain_planes = planes;
  // The copy changes the output alone. Both forms read the same picture and flow, and neither can
  // overwrite the result of the other.
  plain_planes.output = plain.planes.data();
  warp_rows_without_vectors(plain_planes, 0, c.picture.height);
  // Far outside, the runner's weights are large and cancel: a few units in the last place differ.
  const float tolerance = c.flow == FlowKind::far_outside ? 1e-4f : 1e-6f;
  const Planes expected = testing::reference_warp(picture, flow);
  // Each form is held against the plain layer and not against the other, so an error that both
  // share still shows.
  EXPECT_LE(largest_difference(from_blob(result), expected), tolerance);
  EXPECT_LE(largest_difference(from_blob(plain), expected), tolerance);
}

// The widths decide which path a row takes. 97 is a whole number of sixteens or eights plus one
// pixel, so it also tests what follows the last full vector; a width of 1 fills no vector at all.
// With one pixel or one column, both horizontal neighbours are the same pixel.
INSTANTIATE_TEST_SUITE_P(Flows, Warp,
                         ::testing::Values(WarpCase{"still", {3, 8, 12}, FlowKind::still},
                                           WarpCase{"subpixel", {3, 16, 16}, FlowKind::subpixel},
                                           WarpCase{"random", {3, 24, 40}, FlowKind::random_small},
                                           WarpCase{"random_odd_size", {2, 7, 97}, FlowKind::random_small},
                                           WarpCase{"far_outside", {3, 20, 30}, FlowKind::far_outside},
                                           WarpCase{"onto_every_border", {1, 9, 14}, FlowKind::mixed_edges},
                                           WarpCase{"one_pixel", {3, 1, 1}, FlowKind::random_small},
                                           WarpCase{"one_column", {1, 6, 1}, FlowKind::far_outside}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(Warp, InfiniteAndUndefinedFlowsTakeABorderPixel) {
  const Shape shape{1, 5, 20};  // wide enough for a whole vector
  const Planes picture = random_planes(shape, 5, 0.0f, 1.0f);
  Planes flow({2, 5, 20});
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // In flow.at(plane, row, column) the last two name the output pixel. The four changed pixels lie
  // in columns 0 to 3, within the first eight of their rows, so a vector of either width that
  // starts at the row's beginning covers them.
  flow.at(0, 2, 3) = inf;   // right border, row 2
  flow.at(0, 1, 1) = -inf;  // left border, row 1
  flow.at(1, 4, 0) = nan;   // undefined: the limit's low side, top border
  flow.at(0, 3, 2) = nan;   // left border, row 3
  BufferPool pool;
  const Blob source = to_blob(picture, pool), flow_blob = to_blob(flow, pool);
  // The vector forms and the plain one limit the sample with different instructions, which may
  // treat an undefined value differently, so both have to give the same border pixels.
  for (bool vectors : {true, false}) {
    Blob result = make_planar(pool, shape);
    const WarpPlanes planes{
        source.planes.data(), flow_blob.planes[0], flow_blob.planes[1], result.planes.data(), 1, 5, 20};
    if (vectors)
      warp(planes);
    else
      warp_rows_without_vectors(planes, 0, 5);
    const Planes out = from_blob(result);
    // Column 19 is the last of the 20. The row is not moved, so the expected pixel lies in the
    // output pixel's own row; for the undefined vertical flow below it is the column that stays.
    EXPECT_NEAR(out.at(0, 2, 3), picture.at(0, 2, 19), 1e-6) << vectors;
    EXPECT_NEAR(out.at(0, 1, 1), picture.at(0, 1, 0), 1e-6) << vectors;
    EXPECT_NEAR(out.at(0, 4, 0), picture.at(0, 0, 0), 1e-6) << vectors;
    EXPECT_NEAR(out.at(0, 3, 2), picture.at(0, 3, 0), 1e-6) << vectors;
  }
}

// --- Element by element ---------------------------------------------------------------------

std::vector<const float*> inputs_of(const Blob& blob) { return {blob.planes.begin(), blob.planes.end()}; }

// A few planes of an odd size (the work is split in chunks and over threads), and a large one.
const std::vector<Shape> kElementShapes{{3, 37, 53}, {2, 300, 301}};

class Binary : public ::testing::TestWithParam<BinaryOperation> {};

// Checks the three forms a second operand can take: a full set of planes, one plane shared by all
// channels, and a single number.
TEST_P(Binary, TwoInputsABroadcastPlaneAndAScalarMatchThePlainLayer) {
  for (const Shape shape : kElementShapes) {
    // Values between 0.5 and 2 keep the divisors of both division orders well away from zero.
    const Planes a = random_planes(shape, 1, 0.5f, 2.0f), b = random_planes(shape, 2, 0.5f, 2.0f);
    const Planes one = random_planes({1, shape.height, shape.width}, 3, 0.5f, 2.0f);
    BufferPool pool;
    const Blob pa = to_blob(a, pool), pb = to_blob(b, pool), pone = to_blob(one, pool);
    Blob out = make_planar(pool, shape), broadcast = make_planar(pool, shape), with_scalar = make_planar(pool, shape);
    binary_operation(GetParam(), inputs_of(pa), inputs_of(pb), out.planes, shape.plane_size());
    // The broadcast needs no copies: the list repeats one plane's pointer for every channel, and
    // the kernel sees an ordinary second input.
    const std::vector<const float*> repeated(static_cast<size_t>(shape.channels), pone.planes[0]);
    binary_operation(GetParam(), inputs_of(pa), repeated, broadcast.planes, shape.plane_size());
    scalar_operation(GetParam(), inputs_of(pa), 1.75f, with_scalar.planes, shape.plane_size());
    // A difference of exactly zero is a fair demand, because each result is a single operation on
    // two floats and rounds the same way in a vector as it does alone.
    EXPECT_EQ(largest_difference(from_blob(out), testing::reference_binary({GetParam(), false, 0}, a, &b)), 0.0f);
    EXPECT_EQ(largest_difference(from_blob(broadcast), testing::reference_binary({GetParam(), false, 0}, a, &one)),
              0.0f);
    EXPECT_EQ(
        largest_difference(from_blob(with_scalar), testing::reference_binary({GetParam(), true, 1.75f}, a, nullptr)),
        0.0f);
  }
}

// Subtraction and division appear in both orders because swapping their operands changes the
// result.
INSTANTIATE_TEST_SUITE_P(Operations, Binary,
                         ::testing::Values(BinaryOperation::add, BinaryOperation::subtract, BinaryOperation::multiply,
                                           BinaryOperation::divide, BinaryOperation::maximum, BinaryOperation::minimum,
                                           BinaryOperation::reverse_subtract, BinaryOperation::reverse_divide));

TEST(Binary, WritesOverItsFirstInput) {
  const Planes a = random_planes({2, 300, 300}, 3), b = random_planes({2, 300, 300}, 4);
  BufferPool pool;
  const Blob pa = to_blob(a, pool), pb = to_blob(b, pool);
  // The output planes are the first input's own, so each element has to be read before its place
  // is written, in every chunk and on every thread. The expected values are computed from `a`, as
  // `pa` no longer holds its first contents.
  binary_operation(BinaryOperation::add, inputs_of(pa), inputs_of(pb), pa.planes, 300 * 300);
  EXPECT_EQ(largest_difference(from_blob(pa), testing::reference_binary({BinaryOperation::add, false, 0}, a, &b)),
            0.0f);
}

TEST(Eltwise, WeighedSumProductAndMaximum) {
  for (const Shape shape : kElementShapes) {
    const Planes a = random_planes(shape, 5), b = random_planes(shape, 6), c = random_planes(shape, 7);
    BufferPool pool;
    const Blob pa = to_blob(a, pool), pb = to_blob(b, pool), pc = to_blob(c, pool);
    const std::vector<std::vector<const float*>> planes{inputs_of(pa), inputs_of(pb), inputs_of(pc)};
    const std::vector<InputPlanes> inputs(planes.begin(), planes.end());
    // The coefficients go with the inputs in order, so the first case is a + 4 * b - 0.5 * c. The
    // same sum without any coefficients has to work too.
    for (const EltwiseLayer& layer :
         {EltwiseLayer{EltwiseOperation::sum, {1.0f, 4.0f, -0.5f}}, EltwiseLayer{EltwiseOperation::sum, {}},
          EltwiseLayer{EltwiseOperation::product, {}}, EltwiseLayer{EltwiseOperation::maximum, {}}}) {
      Blob out = make_planar(pool, shape);
      eltwise_operation(layer.operation, inputs, layer.coefficients, out.planes, shape.plane_size());
      // Several roundings follow each other here and their order may differ between the two forms,
      // so a small difference is allowed.
      EXPECT_LE(largest_difference(from_blob(out), testing::reference_eltwise(layer, {&a, &b, &c})), 1e-6f);
    }
  }
}

TEST(Activations, LeakyReluAndSigmoid) {
  Planes in({2, 1, 40001});
  // The two planes together run from -100 to 100 in steps of 0.0025: the first ends at 0 (i =
  // 40000) and the second goes on from there. Each plane has 40001 values, one more than whole
  // vectors of eight or sixteen hold.
  for (int i = 0; i < 80002; ++i) in.values[i] = -100.0f + 0.0025f * static_cast<float>(i % 80001);
  // The first and the last value become infinite. The remainder above gives the last index -100
  // again, so the finite range loses only its lowest point.
  in.values[0] = -std::numeric_limits<float>::infinity();
  in.values[80001] = std::numeric_limits<float>::infinity();
  BufferPool pool;
  const Blob source = to_blob(in, pool);
  Blob relu = make_planar(pool, in.shape), logistic = make_planar(pool, in.shape);
  leaky_relu(inputs_of(source), 0.2f, relu.planes, in.shape.plane_size());
  sigmoid(inputs_of(source), logistic.planes, in.shape.plane_size());
  EXPECT_EQ(largest_difference(from_blob(relu), testing::reference_relu(0.2f, in)), 0.0f);
  const Planes expected = testing::reference_sigmoid(in), result = from_blob(logistic);
  for (size_t i = 0; i < in.values.size(); ++i) {
    // The tolerance has a fixed and a relative part. Near -100 the expected value is almost zero
    // and the fixed 2e-7 decides; near 1 the two add up to 1.2e-6.
    ASSERT_NEAR(result.values[i], expected.values[i], 2e-7f + 1e-6f * expected.values[i]) << "at " << in.values[i];
  }
}

// --- Layouts --------------------------------------------------------------------------------

class Layouts : public ::testing::TestWithParam<int> {};

// Even channel counts go two at a time through the vector path, odd ones one at a time; the last
// pixels of a row that fill no whole vector too.
TEST_P(Layouts, PackAndUnpackRoundTripAndRoundToBfloat16LikeTheConversion) {
  Planes planes = random_planes({GetParam(), 7, 33}, 9, -40.0f, 40.0f);
  planes.values[5] = std::numeric_limits<float>::quiet_NaN();
  // A bfloat16 keeps seven fraction bits, so just above 1 its values are 2/256 apart. 1 + 1/256
  // lies halfway between 1 and 1 + 2/256, and 1 + 3/256 halfway between 1 + 2/256 and 1 + 4/256.
  planes.values[6] = 1.0f + 1.0f / 256.0f;  // a tie: rounds to even (1.0)
  planes.values[7] = 1.0f + 3.0f / 256.0f;  // a tie: rounds to even (1 + 4/256)
  BufferPool pool;
  const Blob planar = to_blob(planes, pool);
  // With f32 the round trip has to return every value unchanged; with bf16 it may lose exactly
  // what one conversion loses.
  for (ElementType type : {ElementType::f32, ElementType::bf16}) {
    Blob packed = make_channels_last(pool, planes.shape, type);
    pack_channels_last(planar, packed);
    Blob unpacked = make_planar(pool, planes.shape);
    unpack_to_planes(packed, unpacked);
    const Planes back = from_blob(unpacked);
    for (size_t i = 0; i < planes.values.size(); ++i) {
      const float expected =
          type == ElementType::f32 ? planes.values[i] : bfloat16_to_float(float_to_bfloat16(planes.values[i]));
      // An undefined value is unequal even to itself, so it needs its own check.
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(back.values[i]));
      } else {
        ASSERT_EQ(back.values[i], expected) << "value " << i;
      }
    }
  }
}

// 12 and 24 channels are taken in pairs throughout, while 7 leaves one over and 1 has no pair. The
// rows of 33 pixels leave one pixel after whole vectors of eight or sixteen.
INSTANTIATE_TEST_SUITE_P(Channels, Layouts, ::testing::Values(12, 7, 1, 24));

class PixelShuffle : public ::testing::TestWithParam<std::tuple<int, bool, ElementType>> {};

TEST_P(PixelShuffle, MatchesThePlainLayer) {
  const auto [factor, channel_major, type] = GetParam();
  const PixelShuffleLayer layer{factor, channel_major};
  // Each output channel takes factor * factor input channels. With factor 2, 24 channels of 5 x 7
  // become 6 channels of 10 x 14; with factor 1 the sizes stay as they are.
  Planes input = random_planes({6 * factor * factor, 5, 7}, 13);
  // Rounding the input to bfloat16 beforehand means that storing it in that type loses nothing
  // more, so the exact comparison below holds for both types.
  if (type == ElementType::bf16) {
    for (float& v : input.values) v = bfloat16_to_float(float_to_bfloat16(v));
  }
  BufferPool pool;
  const Blob source = to_blob(input, pool, Layout::channels_last, type);
  Blob result = make_planar(pool, {6, 5 * factor, 7 * factor});
  pixel_shuffle(layer, source, result);
  EXPECT_EQ(largest_difference(from_blob(result), testing::reference_pixel_shuffle(layer, input)), 0.0f);
}

// Three factors, both channel orders and two element types make twelve combinations.
INSTANTIATE_TEST_SUITE_P(Factors, PixelShuffle,
                         ::testing::Combine(::testing::Values(1, 2, 3), ::testing::Bool(),
                                            ::testing::Values(ElementType::f32, ElementType::bf16)));

}  // namespace
}  // namespace kestrova::interpolator
