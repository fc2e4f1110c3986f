#pragma once
// Cuts a picture into tiles so that memory stays bounded however large the picture is. Each tile
// decides the pixels of its core; the network reads the core plus a margin of neighbouring
// pixels, so that the core's result does not depend on where the picture was cut.

#include <cstddef>
#include <vector>

#include "model/network.h"

namespace kestrova::upscaler {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct Tile {
  Rect core;    // the pixels this tile decides; the cores cover the picture exactly once
  Rect padded;  // the core grown by the margin on each side, clipped to the picture
};

// Cores of at most tile_size x tile_size pixels, as evenly sized as possible.
std::vector<Tile> plan_tiles(int width, int height, int tile_size, int margin);

// The context read around each tile core is given for the compact networks, whose influence
// carries 16 pixels before it drops below one step of 8-bit output; the dense-block networks'
// 350 convolutions carry it further, and they read twice the margin they are given. Measured on a
// 96x72 picture in 2 x 2 tiles against the whole picture (45 dB means no visible seam):
// realesr-general-x4v3 58.5 dB at 16; realesrgan-x4plus 44.3 dB at 16, 51.1 at 24, 53.9 at 32;
// realesrgan-x4plus-anime 48.9 dB at 16, 56.9 at 32.
constexpr int kCompactNetworkMargin = 16;
int margin_factor(const Network& network);

// The largest tile size (without its margins) whose run fits the memory budget, at least 32.
int tile_size_for_budget(double bytes_per_input_pixel, double budget_bytes, int margin);

}  // namespace kestrova::upscaler
