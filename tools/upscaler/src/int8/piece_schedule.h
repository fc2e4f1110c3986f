#pragma once
// Runs the pieces of work of a round of bands (band_schedule.h) on the cores without waiting for
// one layer to end before the next begins: the threads of the OpenMP team take the pieces in
// order, and a piece of layer i waits only for the pieces of layer i - 1 in the round whose rows it
// reads (its own rows and `pad` rows on either side). Since a piece waits only for pieces taken
// before it, by threads that are already working on them, the round always finishes.

#include <functional>
#include <vector>

#include "int8/layer_rows.h"
#include "int8/quantized_convolution_kernel.h"

namespace kestrova::upscaler {

struct Piece {
  size_t layer = 0;
  RowRange rows;
};

// Runs `work(piece, workspace)` for every one of `pieces` (in the order of their layers, and of
// their rows within a layer), `pads[i]` being layer i's kernel half size, with the calling thread's
// workspace of `workspaces`. The first failure stops the round (pieces not yet started are left)
// and is rethrown on the calling thread once the others have stopped.
void run_pieces(const std::vector<Piece>& pieces, const std::vector<int>& pads, std::vector<RowWorkspace>& workspaces,
                const std::function<void(const Piece&, RowWorkspace&)>& work);

}  // namespace kestrova::upscaler
