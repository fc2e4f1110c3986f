// Whole networks run by the session against the plain layer-by-layer evaluation: a miniature flow
// network with random weights (fusions, Splits, Crops as views, broadcasts), in fp32 and bf16, and
// the real RIFE model on a small picture.

#include <gtest/gtest.h>

#include <cmath>

#include "flow_network_loader.h"
#include "frame_interpolator.h"
#include "interpolator_paths.h"
#include "network_session.h"
#include "random_network.h"
#include "reference_layers.h"
#include "small_networks.h"

namespace kestrova::interpolator {
namespace {

using testing::Planes;
using testing::random_planes;

// The same inputs in two forms under the same blob numbers: the planes go to the plain evaluation
// and the blobs to the session, so that both work from identical values.
struct NetworkInputs {
  std::map<int, Planes> planes;
  std::map<int, Blob> blobs;
};

// Fills the flow network's three inputs. The two pictures come from neighbouring seeds, so they
// differ from each other yet repeat from run to run. Callers pass the pool of the session that
// will read the blobs.
NetworkInputs flow_network_inputs(const Network& network, BufferPool& pool, Shape picture, float timestep,
                                  unsigned seed) {
  NetworkInputs inputs;
  // The network takes its timestep as a picture, so the one number is spread over a single channel
  // of the pictures' height and width.
  Planes moment({1, picture.height, picture.width});
  std::fill(moment.values.begin(), moment.values.end(), timestep);
  inputs.planes[network.blob_named("in0")] = random_planes(picture, seed, 0.0f, 1.0f);
  inputs.planes[network.blob_named("in1")] = random_planes(picture, seed + 1, 0.0f, 1.0f);
  inputs.planes[network.blob_named("in2")] = moment;
  for (const auto& [blob, planes] : inputs.planes) inputs.blobs[blob] = testing::to_blob(planes, pool);
  return inputs;
}

// Asks one session for two different blobs in turn from the same input blobs, so this also shows
// that a run leaves its inputs usable for the next one.
TEST(NetworkSession, MiniatureFlowNetworkMatchesThePlainEvaluation) {
  const Network network = testing::random_network(testing::miniature_flow_network(), 5);
  NetworkSession session(network, ElementType::f32);
  const auto inputs = flow_network_inputs(network, session.pool(), {3, 32, 48}, 0.3f, 8);
  auto result = session.run(inputs.blobs, network.blob_named("out0"));
  ASSERT_TRUE(result.ok()) << result.error();
  // The plain evaluation keeps inner blobs as well as the last one, so this single pass serves the
  // check of out0 here and that of flow below.
  const auto expected = testing::evaluate_network(network, inputs.planes);
  EXPECT_LE(testing::largest_difference(testing::from_blob(result.value()), expected[network.blob_named("out0")]),
            1e-5f);
  // Its flow too, which the warps move the pictures by.
  auto flow = session.run(inputs.blobs, network.blob_named("flow"));
  ASSERT_TRUE(flow.ok()) << flow.error();
  EXPECT_LE(testing::largest_difference(testing::from_blob(flow.value()), expected[network.blob_named("flow")]), 1e-5f);
}

// Runs one network in both element types, with a new session for each. The input goes in as blob 0
// directly, without a look-up by name, so the network must keep its input at that number.
TEST(NetworkSession, LessTravelledLayerPathsMatchThePlainEvaluation) {
  const Network network = testing::random_network(testing::layer_paths_network(), 7);
  for (ElementType type : {ElementType::f32, ElementType::bf16}) {
    // Passes over the bf16 round alone: the f32 round has already run by then and still counts on
    // a processor without bf16.
    if (type == ElementType::bf16 && !bf16_convolution_available()) continue;
    NetworkSession session(network, type);
    const Planes input = random_planes({4, 12, 18}, 3, -1.0f, 1.0f);
    auto result = session.run({{0, testing::to_blob(input, session.pool())}}, network.blob_named("out"));
    ASSERT_TRUE(result.ok()) << result.error();
    const auto expected = testing::evaluate_network(network, {{0, input}});
    // bf16 keeps 8 significant bits, so one rounding can move a value by up to 1 part in 256,
    // about 0.004 at 1.0. The f32 bound of 1e-5 would be far too tight for that, hence 2e-2.
    EXPECT_LE(testing::largest_difference(testing::from_blob(result.value()), expected[network.blob_named("out")]),
              type == ElementType::f32 ? 1e-5f : 2e-2f);
  }
}

// Reads the plan alone and computes no pictures: which layers became steps, what the fused step
// carries and in which type each result is kept.
TEST(NetworkSession, FusesTheResidualSumAndReluIntoTheConvolution) {
  const Network network = testing::random_network(testing::miniature_flow_network(), 5);
  NetworkSession session(network, ElementType::bf16);
  // Planning needs a shape for each network input, under its blob number. The three must agree in
  // height and width, here 16 by 16.
  const std::map<int, Shape> shapes{{network.blob_named("in0"), {3, 16, 16}},
                                    {network.blob_named("in1"), {3, 16, 16}},
                                    {network.blob_named("in2"), {1, 16, 16}}};
  auto plan = session.plan_for(shapes);
  ASSERT_TRUE(plan.ok()) << plan.error();
  const auto layer_named = [&](const std::string& name) {
    for (size_t i = 0; i < network.layers.size(); ++i) {
      if (network.layers[i].name == name) return static_cast<int>(i);
    }
    return -1;
  };
  ASSERT_EQ(plan.value()->steps.size(), network.layers.size() - 2);  // the add and the ReLU are absorbed
  for (const PlannedStep& step : plan.value()->steps) {
    const std::string& name = network.layers[step.layer].name;
    EXPECT_NE(name, "add");
    EXPECT_NE(name, "relu");
    // One step now stands for three layers: the convolution, the sum with e1 as its other operand,
    // and the leaky ReLU. It writes h0 and no other blob, so the values between those layers are
    // never stored.
    if (name == "residual") {
      EXPECT_TRUE(step.tail.adds_residual);
      EXPECT_EQ(step.residual, network.blob_named("e1"));
      // This has to stop the test when it fails, because the next check dereferences the optional.
      ASSERT_TRUE(step.tail.relu_slope.has_value());
      EXPECT_FLOAT_EQ(*step.tail.relu_slope, 0.2f);
      EXPECT_EQ(step.writes, std::vector<int>{network.blob_named("h0")});
    }
    // Only convolutions read these, so they are kept in bf16; the deconvolution's result feeds
    // the pixel shuffle and stays f32.
    if (name == "down" || name == "residual") {
      EXPECT_EQ(step.output_type, ElementType::bf16) << name;
    }
    if (name == "up") {
      EXPECT_EQ(step.output_type, ElementType::f32);
    }
  }
  // The checks in the loop are picked by layer name and would pass unnoticed if the network no
  // longer had a layer called residual. This one fails in that case.
  EXPECT_GE(layer_named("residual"), 0);
}

TEST(NetworkSession, Bf16StaysCloseToThePlainEvaluation) {
  if (!bf16_convolution_available()) GTEST_SKIP() << "no native bf16 on this processor";
  const Network network = testing::random_network(testing::miniature_flow_network(), 6);
  NetworkSession session(network, ElementType::bf16);
  const auto inputs = flow_network_inputs(network, session.pool(), {3, 24, 40}, 0.6f, 9);
  auto result = session.run(inputs.blobs, network.blob_named("out0"));
  ASSERT_TRUE(result.ok()) << result.error();
  const auto expected = testing::evaluate_network(network, inputs.planes);
  // The same bound as for bf16 in the layer paths test, since here too rounded values pass through
  // several layers.
  EXPECT_LE(testing::largest_difference(testing::from_blob(result.value()), expected[network.blob_named("out0")]),
            2e-2f);
}

TEST(NetworkSession, InputsThatDoNotFitAreAnErrorNamingTheLayer) {
  const Network network = testing::random_network(testing::miniature_flow_network(), 5);
  NetworkSession session(network, ElementType::f32);
  auto inputs = flow_network_inputs(network, session.pool(), {3, 32, 48}, 0.5f, 1);
  // Makes the second picture 40 wide against 48 for the other inputs. Its values are never filled
  // in, as the shape alone has to make the run fail.
  inputs.blobs[network.blob_named("in1")] = make_planar(session.pool(), {3, 32, 40});
  auto result = session.run(inputs.blobs, network.blob_named("out0"));
  ASSERT_FALSE(result.ok());
  // The quotes belong to the text searched for, so a longer layer name that merely contains the
  // word does not match.
  EXPECT_NE(result.error().find("\"stack\""), std::string::npos) << result.error();
}

// The real model, as the interpolator runs it, against the plain evaluation of its layers.
TEST(NetworkSession, RifeModelMatchesThePlainEvaluation) {
  // Without the model this test fails and does not skip. GTEST_FAIL also returns, so the folder
  // holds a value wherever it is dereferenced below.
  const auto folder = testing::model_folder();
  if (!folder) GTEST_FAIL() << "model files rife-v4.6 not found: run scripts/setup-tools.sh";
  auto network = load_network(*folder / "flownet.param", *folder / "flownet.bin");
  ASSERT_TRUE(network.ok()) << network.error();
  NetworkSession session(network.value(), ElementType::f32);
  // Two pictures with a soft shape moved between them, so that the flow is not trivial.
  Planes first({3, 64, 96}), second({3, 64, 96});
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 96; ++x) {
        // A round bump on an even ground, brighter by 0.1 per channel. Channel 0 runs from about
        // 0.2 to 0.8 at the centre and channel 2 from 0.4 to 1.0, so the values stay within 0 to
        // 1.
        const auto blob = [&](float cx) {
          return 0.2f + 0.1f * static_cast<float>(c) +
                 0.6f * std::exp(-(std::pow(static_cast<float>(x) - cx, 2.0f) +
                                   std::pow(static_cast<float>(y) - 30.0f, 2.0f)) /
                                 120.0f);
        };
        // The centre moves 6 pixels to the right. At the old centre channel 0 drops from 0.8 to
        // 0.2 + 0.6 * exp(-36 / 120), about 0.64.
        first.at(c, y, x) = blob(40.0f);
        second.at(c, y, x) = blob(46.0f);
      }
    }
  }
  Planes moment({1, 64, 96});
  std::fill(moment.values.begin(), moment.values.end(), 0.5f);
  const Network& n = network.value();
  const std::map<int, Planes> planes{
      {n.blob_named("in0"), first}, {n.blob_named("in1"), second}, {n.blob_named("in2"), moment}};
  std::map<int, Blob> blobs;
  for (const auto& [blob, values] : planes) blobs[blob] = testing::to_blob(values, session.pool());
  auto result = session.run(blobs, n.blob_named("out0"));
  ASSERT_TRUE(result.ok()) << result.error();
  const auto expected = testing::evaluate_network(n, planes);
  // A hundred times the miniature network's f32 bound, yet on a 0 to 1 scale still about a quarter
  // of one 8-bit step, 1 / 255 or 0.0039.
  EXPECT_LE(testing::largest_difference(testing::from_blob(result.value()), expected[n.blob_named("out0")]), 1e-3f);
}

}  // namespace
}  // namespace kestrova::interpolator
