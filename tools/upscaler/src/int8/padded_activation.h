#pragma once
// A u8 activation between int8 convolutions, channels-last, stored with a border of `pad` zero
// pixels on every side: the convolution that reads it finds its taps at the edges without tests,
// and a zero stands for nothing (the input offsets' share of the sums leaves those taps out,
// convolution_epilogue.h). Behind the last row there is room for a matrix-unit kernel to read a
// whole block of pixels past the end.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "float/tensor.h"
#include "int8/clipped_values.h"

namespace kestrova::upscaler {

struct PaddedActivation {
  std::uint8_t* data = nullptr;  // row -pad, column -pad
  int height = 0;
  int width = 0;
  int channels = 0;
  int pad = 0;
  // Rows from -pad on that are not in memory: a window of rows (row_window.h) starts at row
  // skipped_rows - pad.
  int skipped_rows = 0;
  // The values beyond the u8 range, where they are kept (clipped_values.h); null: none are.
  ClippedValues* clipped = nullptr;

  static constexpr int kSlackPixels = 64;

  size_t row_bytes() const { return static_cast<size_t>(width + 2 * pad) * channels; }
  // Pixel 0 of row y, for -pad <= y < height + pad (those of them in memory).
  std::uint8_t* row(int y) const {
    return data + static_cast<size_t>(y + pad - skipped_rows) * row_bytes() + static_cast<size_t>(pad) * channels;
  }
  static size_t byte_size(Shape shape, int pad) {
    return static_cast<size_t>(shape.height + 2 * pad) * (shape.width + 2 * pad) * shape.channels +
           static_cast<size_t>(kSlackPixels) * shape.channels;
  }

  // Zeros the border (and the room behind it); the inside is left to be written.
  void clear_border() const {
    const size_t side = static_cast<size_t>(pad) * channels;
    std::memset(data, 0, static_cast<size_t>(pad) * row_bytes() + side);
    for (int y = 0; y + 1 < height; ++y) std::memset(row(y) + static_cast<size_t>(width) * channels, 0, 2 * side);
    std::memset(row(height - 1) + static_cast<size_t>(width) * channels, 0,
                side + static_cast<size_t>(pad) * row_bytes() + static_cast<size_t>(kSlackPixels) * channels);
  }
};

// A padded activation in a buffer of the pool's.
inline PaddedActivation padded_view(Tensor& tensor, int pad) {
  const Shape shape = tensor.shape();
  return PaddedActivation{tensor.u8(), shape.height, shape.width, shape.channels, pad};
}

}  // namespace kestrova::upscaler
