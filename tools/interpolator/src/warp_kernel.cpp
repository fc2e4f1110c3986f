#include "warp_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "parallel_rows.h"

namespace kestrova::interpolator {
namespace {

// Where each pixel of one output row reads: the four neighbours' offsets and the two weights.
struct RowTaps {
  std::vector<std::int32_t> top_left, top_right, bottom_left, bottom_right;
  std::vector<float> alpha, beta;
  explicit RowTaps(int width)
      : top_left(width), top_right(width), bottom_left(width), bottom_right(width), alpha(width), beta(width) {}
};

KESTROVA_VECTOR_CLONES
void row_taps(const float* __restrict flow_x, const float* __restrict flow_y, int y, int width, int height,
              std::int32_t* __restrict top_left, std::int32_t* __restrict top_right,
              std::int32_t* __restrict bottom_left, std::int32_t* __restrict bottom_right, float* __restrict alpha,
              float* __restrict beta) {
  const float low = -2.0f, high_x = static_cast<float>(width) + 1.0f, high_y = static_cast<float>(height) + 1.0f;
  for (int x = 0; x < width; ++x) {
    // max(low, v) and min(high, v) give the bound for an undefined v.
    const float sample_x = std::min(high_x, std::max(low, static_cast<float>(x) + flow_x[x]));
    const float sample_y = std::min(high_y, std::max(low, static_cast<float>(y) + flow_y[x]));
    const int fx = static_cast<int>(std::floor(sample_x));
    const int fy = static_cast<int>(std::floor(sample_y));
    const int x0 = std::clamp(fx, 0, width - 1), x1 = std::clamp(fx + 1, 0, width - 1);
    const int y0 = std::clamp(fy, 0, height - 1), y1 = std::clamp(fy + 1, 0, height - 1);
    alpha[x] = sample_x - static_cast<float>(x0);
    beta[x] = sample_y - static_cast<float>(y0);
    top_left[x] = y0 * width + x0;
    top_right[x] = y0 * width + x1;
    bottom_left[x] = y1 * width + x0;
    bottom_right[x] = y1 * width + x1;
  }
}

KESTROVA_VECTOR_CLONES
void sample_row(const float* __restrict picture, const std::int32_t* __restrict top_left,
                const std::int32_t* __restrict top_right, const std::int32_t* __restrict bottom_left,
                const std::int32_t* __restrict bottom_right, const float* __restrict alpha,
                const float* __restrict beta, float* __restrict out, int width) {
  for (int x = 0; x < width; ++x) {
    const float a = alpha[x], b = beta[x];
    const float top = picture[top_left[x]] * (1.0f - a) + picture[top_right[x]] * a;
    const float bottom = picture[bottom_left[x]] * (1.0f - a) + picture[bottom_right[x]] * a;
    out[x] = top * (1.0f - b) + bottom * b;
  }
}

}  // namespace

void warp_rows(const WarpPlanes& p, int first_row, int end_row) {
  RowTaps taps(p.width);
  for (int y = first_row; y < end_row; ++y) {
    const size_t row = static_cast<size_t>(y) * p.width;
    row_taps(p.flow_x + row, p.flow_y + row, y, p.width, p.height, taps.top_left.data(), taps.top_right.data(),
             taps.bottom_left.data(), taps.bottom_right.data(), taps.alpha.data(), taps.beta.data());
    for (int c = 0; c < p.channels; ++c) {
      sample_row(p.picture[c], taps.top_left.data(), taps.top_right.data(), taps.bottom_left.data(),
                 taps.bottom_right.data(), taps.alpha.data(), taps.beta.data(), p.output[c] + row, p.width);
    }
  }
}

void warp(const WarpPlanes& planes) {
  for_each_band(1, planes.height, band_rows_for(1, planes.height),
                [&](int, int first, int end) { warp_rows(planes, first, end); });
}

}  // namespace kestrova::interpolator
