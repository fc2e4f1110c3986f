#pragma once
// The size of every blob of a network for given input sizes, with the checks that the inputs of
// each layer fit together.

#include <map>
#include <vector>

#include "flow_network.h"
#include "shared_parts.h"

namespace kestrova::interpolator {

struct CropWindow {
  int channel_begin = 0, channel_count = 0;
  int row_begin = 0, row_count = 0;
  int column_begin = 0, column_count = 0;
  bool spatial(Shape input) const { return row_count != input.height || column_count != input.width; }
};

// The window a crop keeps of an input; an error when it is empty.
Result<CropWindow> crop_window(const CropLayer& crop, Shape input);

// Output size of a resize.
Shape resized_shape(const InterpLayer& interp, Shape input);

// Output size of a convolution or deconvolution.
Shape convolved_shape(const KernelGeometry& geometry, Shape input, bool transposed);

// The shape of every blob, given the shapes of the input blobs (by blob number); an error names
// the layer whose inputs don't fit together.
Result<std::vector<Shape>> infer_shapes(const Network& network, const std::map<int, Shape>& inputs);

}  // namespace kestrova::interpolator
