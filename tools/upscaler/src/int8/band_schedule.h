#pragma once
// The order in which a session computes a network's convolutions over a tile: a band of a few rows
// of every layer in turn, rather than each layer over the whole tile, so that the next layer reads
// a layer's output rows while they are still in the core's cache, and of each activation only a
// window of rows is kept (row_window.h).
//
// The tile is computed in rounds; in each, every layer that can goes at most `band_rows` rows
// further, and no further than its input allows: output row r reads input rows up to r + pad, so
// a layer stays `pad` rows behind what the layer before it has computed, until that is the whole
// tile. The gap between two neighbouring layers never grows beyond a pad, which bounds every window
// to window_rows(): the band being written, the pad rows above it that the next layer still reads,
// the pad that the gap may hold, and the zero rows below the tile's last row.

#include <vector>

#include "int8/quantized_convolution_kernel.h"

namespace kestrova::upscaler {

struct BandStep {
  size_t layer = 0;
  RowRange rows;  // of the layer's output
  // The first of the layer's output rows that this round and later ones still read: the next
  // layer's next row less its pad (the last layer's output is not read back: 0).
  int first_needed = 0;
};

// A round's steps, in the order of the layers.
using BandRound = std::vector<BandStep>;

// The rounds for a tile `height` rows high, `pads[i]` being layer i's kernel half size.
std::vector<BandRound> band_schedule(int height, const std::vector<int>& pads, int band_rows);

// The rows a window of an activation must hold for bands of `band_rows` rows when the layer reading
// it has the kernel half size `pad`.
inline int window_rows(int band_rows, int pad) { return band_rows + 3 * pad; }

}  // namespace kestrova::upscaler
