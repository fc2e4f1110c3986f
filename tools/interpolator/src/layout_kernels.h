#pragma once
// Moving activations between the planar and channels-last layouts (blob.h), converting to and
// from bfloat16 on the way, and PixelShuffle, which reads a convolution's channels-last result and
// writes planes.

#include "blob.h"
#include "flow_network.h"

namespace kestrova::interpolator {

// `destination` is channels-last of the planar `source`'s shape, f32 or bf16 (rounded to nearest).
void pack_channels_last(const Blob& source, const Blob& destination);

// `destination` is planar of the channels-last `source`'s shape.
void unpack_to_planes(const Blob& source, const Blob& destination);

// `source` channels-last, `destination` planar of the shuffled shape.
void pixel_shuffle(const PixelShuffleLayer& layer, const Blob& source, const Blob& destination);

}  // namespace kestrova::interpolator
