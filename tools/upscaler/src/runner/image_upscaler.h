#pragma once
// Upscales one picture tile by tile through an inference session.

#include <functional>

#include "float/inference_session.h"
#include "runner/image.h"

namespace kestrova::upscaler {

struct TileSettings {
  int tile_size = 0;  // core size in input pixels
  int margin = 0;     // context pixels read around each core, for a compact network (a dense-block
                      // network reads more: tile_plan.h's margin_factor)
};

// Called with the percentage of this picture that is done: at the start of each tile and as the
// work inside a tile advances.
using PictureProgress = std::function<void(double)>;

Image upscale_image(InferenceSession& session, int scale, const Image& input, const TileSettings& tiles,
                    const PictureProgress& progress = {});

}  // namespace kestrova::upscaler
