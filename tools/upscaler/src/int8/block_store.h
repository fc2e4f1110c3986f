#pragma once
// Where the fused kernels (amx_convolution.h, vnni_convolution.h) put the integer sums of a block
// of pixels, while the block is in the core's cache: through the layer's epilogue into the next
// padded activation, or as the last convolution's real values.

#include <cstdint>

#include "int8/convolution_epilogue.h"
#include "int8/padded_activation.h"

namespace kestrova::upscaler {

// `sums` holds count x outputs int32 for pixels [x, x + count) of row y, which first gain what the
// input's clipped values contribute (clipped_values.h).
struct RequantizingStore {
  const ConvolutionEpilogue& epilogue;
  const PaddedActivation& input;
  const PaddedActivation& output;

  void operator()(std::int32_t* sums, int y, int x, int count) const {
    epilogue.add_clipped_values(input, y, x, count, sums);
    epilogue.finish_row(sums, y, x, count, output.row(y) + static_cast<size_t>(x) * output.channels, output.clipped);
  }
};

// Rows from `first_row` on, width x outputs real values each.
struct RealStore {
  const ConvolutionEpilogue& epilogue;
  const PaddedActivation& input;
  float* output;
  int first_row;

  void operator()(std::int32_t* sums, int y, int x, int count) const {
    epilogue.add_clipped_values(input, y, x, count, sums);
    const size_t at = (static_cast<size_t>(y - first_row) * epilogue.width() + x) * epilogue.outputs();
    epilogue.finish_row(sums, y, x, count, output + at);
  }
};

}  // namespace kestrova::upscaler
