/*
 * Builds two ncnn param texts by hand, one layer a line, for tests to parse and run. Each function
 * lists its layers in running order, so a blob is written before the line that reads it, and then
 * puts a header on top. Blob names tie the lines together, so renaming one means changing its
 * reader too.
 */
#include "small_networks.h"

#include <vector>

namespace kestrova::interpolator::testing {

std::string miniature_flow_network() {
  // Key 6 is the number of weights: down reads 3 + 3 + 1 = 7 stacked channels, and 7 * 16 * 3 * 3
  // = 1008. A side of 16 becomes 4, 2, 4, 8 and 16 again through shrink, down, up, shuffle and
  // enlarge.
  const std::vector<std::string> layers{
      "Input in0 0 1 in0",
      "Input in1 0 1 in1",
      "Input in2 0 1 in2",
      "Split split_a 1 3 in0 a0 a1 a2",
      "Split split_b 1 3 in1 b0 b1 b2",
      "Concat stack 3 1 a0 b0 in2 c0",
      "Interp shrink 1 1 c0 d0 0=2 1=0.25 2=0.25",
      "Convolution down 1 1 d0 e0 0=16 1=3 3=2 4=1 5=1 6=1008 9=2 -23310=1,0.2",
      "Split split_e 1 2 e0 e1 e2",
      "Convolution residual 1 1 e2 f0 0=16 1=3 4=1 5=1 6=2304",
      "BinaryOp add 2 1 f0 e1 g0",
      "ReLU relu 1 1 g0 h0 0=0.2",
      "Deconvolution up 1 1 h0 i0 0=24 1=4 3=2 4=1 5=1 6=6144",
      "PixelShuffle shuffle 1 1 i0 flow 0=2",
      "Interp enlarge 1 1 flow j0 0=2 1=2.0 2=2.0",
      "Split split_j 1 3 j0 j1 j2 j3",
      "Crop flow_first 1 1 j1 k0 -23309=1,0 -23310=1,2 -23311=1,0",
      "BinaryOp scale 1 1 k0 k1 0=2 1=1 2=4.0",
      "rife.Warp warp_first 2 1 a1 k1 l0",
      "Crop flow_second 1 1 j2 m0 -23309=1,2 -23310=1,4 -23311=1,0",
      "rife.Warp warp_second 2 1 b1 m0 n0",
      "Crop mask 1 1 j3 o0 -23309=1,4 -23310=1,5 -23311=1,0",
      "Sigmoid squash 1 1 o0 p0",
      "Split split_p 1 2 p0 p1 p2",
      "BinaryOp complement 1 1 p1 q0 0=7 1=1 2=1.0",
      "BinaryOp weigh_first 2 1 l0 p2 r0 0=2",
      "BinaryOp weigh_second 2 1 n0 q0 r1 0=2",
      "Eltwise blend 2 1 r0 r1 out0 0=1 -23301=2,1.0,1.0",
  };
  // Taken from the list, so the layer count stays right when a layer is added.
  std::string text = "7767517\n" + std::to_string(layers.size()) + " 40\n";
  for (const std::string& layer : layers) text += layer + "\n";
  return text;
}

std::string layer_paths_network() {
  // Crop inner keeps rows 2 to 9 and columns 1 to 14 of 12x18, since its ends -2 and -3 count back
  // from 12 and 18. Crop straddle takes channels 2 to 5: two from conv, two from in0.
  const std::vector<std::string> layers{
      "Input in0 0 1 in0",
      "Split split 1 4 in0 a b c d",
      "Crop inner 1 1 a e -23309=2,2,1 -23310=2,-2,-3 -23311=2,1,2",
      "Interp back 1 1 e f 0=1 3=12 4=18",
      "Convolution conv 1 1 b g 0=4 1=3 4=1 5=1 6=144",
      "Concat stack 2 1 g c h",
      "Crop straddle 1 1 h i -23309=1,2 -23310=1,6 -23311=1,0",
      "Crop one_channel 1 1 d j -23309=1,3 -23310=1,4 -23311=1,0",
      "BinaryOp weigh 2 1 j i k 0=2",
      "ReLU relu 1 1 k l 0=0.1",
      "Deconvolution same_size 1 1 l m 0=16 1=3 4=1 5=1 6=576",
      "PixelShuffle shuffle 1 1 m n 0=2 1=1",
      "Interp shrink 1 1 n o 0=1 1=0.5 2=0.5",
      "Eltwise largest 2 1 o l p 0=2",
      "Eltwise product 2 1 p f out 0=0",
  };
  std::string text = "7767517\n" + std::to_string(layers.size()) + " 20\n";
  for (const std::string& layer : layers) text += layer + "\n";
  return text;
}

}  // namespace kestrova::interpolator::testing
