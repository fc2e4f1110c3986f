/*
 * Plans the tiles of a picture: each axis is cut into even runs, every pair of runs becomes a
 * core, and the padded area is grown from it.
 */
#include "runner/tile_plan.h"

#include <algorithm>
#include <cmath>

namespace kestrova::upscaler {
namespace {

// Splits [0, length) into `count` nearly equal runs; returns their starts plus the end.
std::vector<int> even_cuts(int length, int count) {
  std::vector<int> cuts;
  // Multiplying before dividing spreads the remainder: length 10 in 3 runs cuts at 0, 3, 6 and 10,
  // so runs differ by at most one pixel.
  for (int i = 0; i <= count; ++i) cuts.push_back(static_cast<int>(static_cast<long>(length) * i / count));
  return cuts;
}

}  // namespace

int margin_factor(const Network& network) {
  const bool dense = std::any_of(network.layers.begin(), network.layers.end(), [](const Layer& layer) {
    return std::holds_alternative<ConcatLayer>(layer.parameters);
  });
  return dense ? 2 : 1;
}

std::vector<Tile> plan_tiles(int width, int height, int tile_size, int margin) {
  const int size = std::max(1, tile_size);
  // Rounds the count up, so no core exceeds the size: 1000 pixels at size 400 give 3 columns of
  // 333 or 334.
  const auto columns = even_cuts(width, (width + size - 1) / size);
  const auto rows = even_cuts(height, (height + size - 1) / size);
  std::vector<Tile> tiles;
  for (size_t r = 0; r + 1 < rows.size(); ++r) {
    for (size_t c = 0; c + 1 < columns.size(); ++c) {
      Tile tile;
      tile.core = {columns[c], rows[r], columns[c + 1] - columns[c], rows[r + 1] - rows[r]};
      const int x0 = std::max(0, tile.core.x - margin);
      const int y0 = std::max(0, tile.core.y - margin);
      const int x1 = std::min(width, tile.core.x + tile.core.width + margin);
      const int y1 = std::min(height, tile.core.y + tile.core.height + margin);
      tile.padded = {x0, y0, x1 - x0, y1 - y0};
      tiles.push_back(tile);
    }
  }
  return tiles;
}

int tile_size_for_budget(double bytes_per_input_pixel, double budget_bytes, int margin) {
  if (bytes_per_input_pixel <= 0) return 1024;
  // The budget covers the padded square: 4,000,000 bytes at 100 per pixel allow a side of 200,
  // which a margin of 16 reduces to 168.
  const double side = std::sqrt(budget_bytes / bytes_per_input_pixel) - 2.0 * margin;
  return std::max(32, static_cast<int>(side));
}

}  // namespace kestrova::upscaler
