/*
 * Cuts the input into tiles, runs each through the session and assembles the results in one output
 * picture allocated up front. A tile is read with its margin, but only the part over its core is
 * written, and since the cores cover the picture exactly once, no output pixel is written twice.
 * The session either writes that part itself through the window or returns a tensor that is stored
 * here. Progress and the time split are optional and do not affect the pixels.
 */
#include "runner/image_upscaler.h"

#include <omp.h>

#include <algorithm>
#include <cmath>

#include "runner/tile_plan.h"

namespace kestrova::upscaler {
namespace {

constexpr int kProgressStepsPerTile = 4;

// Rows are independent, so threads share the loop. Values stay interleaved RGB, three floats per
// pixel, scaled from 0..255 to 0..1.
Tensor tile_input(const Image& image, const Rect& area, BufferPool& pool) {
  Tensor tensor = pool.make_tensor(Shape{3, area.height, area.width}, ElementType::f32);
  float* values = tensor.f32();
#pragma omp parallel for
  for (int y = 0; y < area.height; ++y) {
    const std::uint8_t* row = image.rgb.data() + (static_cast<size_t>(area.y + y) * image.width + area.x) * 3;
    float* out = values + static_cast<size_t>(y) * area.width * 3;
    for (int i = 0; i < area.width * 3; ++i) out[i] = static_cast<float>(row[i]) * (1.0f / 255.0f);
  }
  return tensor;
}

// The part of the tile's result that lies over its core, and where it goes in the output picture.
PictureWindow core_window(const Tile& tile, int scale, Image& output) {
  // With scale 4, a core at x 100 and a padded area from x 84, the window skips (100 - 84) * 4 =
  // 64 result columns and lands at column 400.
  return PictureWindow{&output,
                       (tile.core.x - tile.padded.x) * scale,
                       (tile.core.y - tile.padded.y) * scale,
                       tile.core.width * scale,
                       tile.core.height * scale,
                       tile.core.x * scale,
                       tile.core.y * scale};
}

double network_seconds(const TimeSplit* split) {
  if (!split) return 0;
  const TimeTotals totals = split->totals();
  return totals.at(Stage::convolution) + totals.at(Stage::activation);
}

// The share of a tile's network time that went into its margins.
void add_margin_share(TimeSplit* split, double before, const Tile& tile) {
  if (!split) return;
  const double core = static_cast<double>(tile.core.width) * tile.core.height;
  const double padded = static_cast<double>(tile.padded.width) * tile.padded.height;
  // A 100x100 core in a 132x132 padded area leaves 1 - 10000 / 17424, about 43 % of the time since
  // `before`, to the margins.
  split->add_margins((network_seconds(split) - before) * (1.0 - core / padded));
}

}  // namespace

Image upscale_image(InferenceSession& session, int scale, const Image& input, const TileSettings& tiles,
                    const PictureProgress& progress) {
  Image output{input.width * scale, input.height * scale, {}};
  output.rgb.resize(static_cast<size_t>(output.width) * output.height * 3);
  const int margin = tiles.margin * margin_factor(session.network());
  const auto plan = plan_tiles(input.width, input.height, tiles.tile_size, margin);
  const double tile_count = static_cast<double>(plan.size());
  for (size_t i = 0; i < plan.size(); ++i) {
    if (progress) progress(100.0 * static_cast<double>(i) / tile_count);
    int next_step = 1;
    // Reports at most once per quarter of a tile: a jump from 0.2 to 0.8 gives one call and moves
    // next_step to 4. A share of 1 is skipped because the next tile's start reports the same
    // percentage.
    LayerProgress inside = [&](double share) {
      const int step = static_cast<int>(share * kProgressStepsPerTile);
      if (!progress || share >= 1.0 || step < next_step) return;
      next_step = step + 1;
      progress(100.0 * (static_cast<double>(i) + share) / tile_count);
    };
    const PictureWindow window = core_window(plan[i], scale, output);
    TimeSplit* split = session.time_split();
    Tensor tile;
    {
      // The inner scope ends this timer before the network runs, so shuffle time does not include
      // it.
      const StageTimer timer(split, Stage::shuffle, omp_get_max_threads());
      tile = tile_input(input, plan[i].padded, session.pool());
    }
    const double before = network_seconds(split);
    Tensor result = session.run(std::move(tile), inside, &window);
    add_margin_share(split, before, plan[i]);
    if (result.empty()) continue;  // the session stored it already
    const StageTimer timer(split, Stage::shuffle, omp_get_max_threads());
    store_result(result, window);
    session.pool().recycle(result);
  }
  return output;
}

}  // namespace kestrova::upscaler
