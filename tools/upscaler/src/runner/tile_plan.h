#pragma once
// Cuts a picture into tiles so that memory stays bounded however large the picture is. Each tile
// decides the pixels of its core; the network reads the core plus a margin of neighbouring
// pixels, so that the core's result does not depend on where the picture was cut.

#include <cstddef>
#include <vector>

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

// The largest tile size (without its margins) whose run fits the memory budget, at least 32.
int tile_size_for_budget(double bytes_per_input_pixel, double budget_bytes, int margin);

}  // namespace kestrova::upscaler
