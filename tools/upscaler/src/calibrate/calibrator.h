#pragma once
// Computes a compact network's int8 calibration from a set of pictures:
//
// 1. Equalization: the network runs in 32-bit floats over every picture; each channel between two
//    convolutions gets the factor (its largest magnitude before or after PReLU / the largest of
//    all channels) ^ 0.75, so that one per-tensor quantizer suits all channels without the small
//    channels' weights losing their precision in the next convolution.
// 2. Layer by layer, the equalized network runs both in floats and in int8 (each fed by its own
//    previous layers): a convolution's input quantizer is the range that minimises the squared
//    quantization error of its float input (clipping against rounding, from a histogram); its
//    weights round up or down as its int8 inputs favour (weight_rounding.h); and the mean
//    difference of its int8 result from the float one becomes its bias correction, so that errors
//    do not pile up from layer to layer.
// 3. Every u8 activation but the picture is quantized with subtractive dither
//    (subtractive_dither.h), in the int8 path here as when the network runs.

#include <functional>
#include <string>
#include <vector>

#include "float/tensor.h"
#include "int8/calibration_file.h"
#include "model/compact_network.h"
#include "model/result.h"
#include "runner/image.h"

namespace kestrova::upscaler {

struct NamedPicture {
  std::string name;
  Image image;
};

// `report` gets a line per finished layer; `clipped_share` is best_quantizer's.
Result<Int8Calibration> calibrate_int8(const CompactNetwork& network, const std::vector<NamedPicture>& pictures,
                                       const std::function<void(const std::string&)>& report = {},
                                       double clipped_share = kDefaultClippedShare);

// The u8 quantizer for a set of values: the narrowest range, from a histogram of the values, that
// leaves `clipped_share` of them outside at most. Those the runner carries past the range to the next
// convolution (clipped_values.h), so they cost it a little time rather than accuracy, and the
// steps are as fine as the other values allow. The range always includes 0 (so that zero padding
// stays exact).
InputQuantizer best_quantizer(const std::vector<const Tensor*>& values, double clipped_share = kDefaultClippedShare);

}  // namespace kestrova::upscaler
