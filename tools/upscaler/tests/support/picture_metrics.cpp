/*
 * Cuts, shrinks, compares and fades pictures stored as unpadded rows of interleaved 8-bit RGB:
 * sample c of pixel (x, y) is at (y * width + x) * 3 + c.
 */
#include "picture_metrics.h"

#include <cmath>
#include <limits>

namespace kestrova::upscaler::testing {

// The rectangle must lie inside the picture, as rows are copied by offset alone.
Image crop(const Image& image, int x, int y, int width, int height) {
  Image out{width, height, {}};
  for (int row = 0; row < height; ++row) {
    const auto* start = image.rgb.data() + (static_cast<size_t>(y + row) * image.width + x) * 3;
    out.rgb.insert(out.rgb.end(), start, start + width * 3);
  }
  return out;
}

Image area_downscale(const Image& image, int factor) {
  // Integer division drops an incomplete last block: 10 columns at factor 4 give 2, and the last
  // two are ignored.
  Image out{image.width / factor, image.height / factor, {}};
  out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = 0; dy < factor; ++dy) {
          for (int dx = 0; dx < factor; ++dx)
            sum += image.rgb[(static_cast<size_t>(y * factor + dy) * image.width + x * factor + dx) * 3 + c];
        }
        const int count = factor * factor;
        // Adding half the count rounds to nearest: at factor 2, a sum of 10 gives 12 / 4 = 3.
        out.rgb[(static_cast<size_t>(y) * out.width + x) * 3 + c] =
            static_cast<std::uint8_t>((sum + count / 2) / count);
      }
    }
  }
  return out;
}

double psnr(const Image& a, const Image& b) {
  double squared = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) {
    const double difference = static_cast<double>(a.rgb[i]) - b.rgb[i];
    squared += difference * difference;
  }
  // Equal pictures would divide by zero below; infinity passes any finite minimum.
  if (squared == 0) return std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(255.0 * 255.0 / (squared / static_cast<double>(a.rgb.size())));
}

Image washed_out(const Image& image, double contrast) {
  Image out = image;
  // A contrast from 0 to 1 keeps results within a byte: at 0.6, 0 becomes 51 and 255 becomes 204.
  for (auto& value : out.rgb) value = static_cast<std::uint8_t>(std::lround(128.0 + (value - 128.0) * contrast));
  return out;
}

}  // namespace kestrova::upscaler::testing
