/*
 * Enlarges a picture tile by tile: each padded area is converted to floats, run through the
 * session, and only its core is written to the output. The tiles run one after another and share
 * the session's buffer pool, so a finished result's memory can serve the next tile.
 */
#include "image_upscaler.h"

#include <algorithm>
#include <cmath>

#include "tile_plan.h"

namespace kestrova::upscaler {
namespace {

constexpr int kProgressStepsPerTile = 4;

Tensor tile_input(const Image& image, const Rect& area, BufferPool& pool) {
  Tensor tensor = pool.make_tensor(Shape{3, area.height, area.width}, ElementType::f32);
  float* values = tensor.f32();
#pragma omp parallel for
  for (int y = 0; y < area.height; ++y) {
    // Rows are `image.width` apart in the picture but only `area.width` apart in the tensor; the
    // area must lie wholly inside the picture.
    const std::uint8_t* row = image.rgb.data() + (static_cast<size_t>(area.y + y) * image.width + area.x) * 3;
    float* out = values + static_cast<size_t>(y) * area.width * 3;
    for (int i = 0; i < area.width * 3; ++i) out[i] = static_cast<float>(row[i]) * (1.0f / 255.0f);
  }
  return tensor;
}

// Copies the part of the tile's result that lies over its core into the output picture.
void place_core(const Tensor& result, const Tile& tile, int scale, Image& output) {
  // The margin to skip, in output pixels: a core at x = 100 in a padded area starting at 84 gives
  // 32 at scale 2.
  const int offset_x = (tile.core.x - tile.padded.x) * scale;
  const int offset_y = (tile.core.y - tile.padded.y) * scale;
  const Shape shape = result.shape();
#pragma omp parallel for
  for (int y = 0; y < tile.core.height * scale; ++y) {
    const float* in = result.f32() + (static_cast<size_t>(offset_y + y) * shape.width + offset_x) * 3;
    std::uint8_t* out =
        output.rgb.data() + (static_cast<size_t>(tile.core.y * scale + y) * output.width + tile.core.x * scale) * 3;
    const int values = tile.core.width * scale * 3;
#pragma omp simd
    for (int i = 0; i < values; ++i) {
      // Adding 0.5 makes the truncating cast round to nearest, so 0.5 becomes 128; clamping first
      // keeps overshoots within a byte's range.
      const float value = std::clamp(in[i] * 255.0f + 0.5f, 0.0f, 255.0f);
      out[i] = static_cast<std::uint8_t>(value);
    }
  }
}

}  // namespace

Image upscale_image(InferenceSession& session, int scale, const Image& input, const TileSettings& tiles,
                    const PictureProgress& progress) {
  Image output{input.width * scale, input.height * scale, {}};
  output.rgb.resize(static_cast<size_t>(output.width) * output.height * 3);
  const auto plan = plan_tiles(input.width, input.height, tiles.tile_size, tiles.margin);
  const double tile_count = static_cast<double>(plan.size());
  for (size_t i = 0; i < plan.size(); ++i) {
    if (progress) progress(100.0 * static_cast<double>(i) / tile_count);
    int next_step = 1;
    LayerProgress inside = [&](double share) {
      const int step = static_cast<int>(share * kProgressStepsPerTile);
      // Reports at most once per quarter: shares 0.3 and 0.4 both give step 1, and only the first
      // passes. A share of 1 is dropped because the next tile's start reports the same figure.
      if (!progress || share >= 1.0 || step < next_step) return;
      next_step = step + 1;
      progress(100.0 * (static_cast<double>(i) + share) / tile_count);
    };
    Tensor result = session.run(tile_input(input, plan[i].padded, session.pool()), inside);
    place_core(result, plan[i], scale, output);
    session.pool().recycle(result);
  }
  return output;
}

}  // namespace kestrova::upscaler
