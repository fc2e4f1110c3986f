#pragma once
// The compact super-resolution networks (SRVGGNetCompact: realesr-general-x4v3 and the
// realesr-animevideov3 family) as a plain chain, the form the int8 path runs:
//
//   picture -> Convolution -> PReLU -> Convolution -> ... -> PReLU -> Convolution -> PixelShuffle
//           -> + the picture enlarged by nearest neighbour -> [a final resize (bicubic)]
//
// The layers are those of the Network it was found in, which must outlive it.

#include <optional>
#include <string>
#include <vector>

#include "model/network.h"
#include "model/result.h"

namespace kestrova::upscaler {

struct CompactNetwork {
  std::vector<const Layer*> convolutions;  // ConvolutionLayer, in order
  std::vector<const Layer*> activations;   // PReLULayer after each convolution but the last
  PixelShuffleLayer shuffle;
  std::optional<InterpLayer> final_resize;  // the x2 and x3 models shrink the x4 result

  const ConvolutionLayer& convolution(size_t index) const;
  const PReLULayer& activation(size_t index) const;
};

// An error says where the network departs from the compact chain.
Result<CompactNetwork> find_compact_structure(const Network& network);

}  // namespace kestrova::upscaler
