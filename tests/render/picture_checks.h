#pragma once
// Looking at rendered pictures as a viewer would: decoded with the colours the file's tags name
// (or, without tags, the ones a player assumes for its size), compared in CIELAB.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrova::testing {

namespace fs = std::filesystem;

using Rgb = std::array<double, 3>;

// The eight 75% colour bars, left to right: white, yellow, cyan, green, magenta, red, blue, black.
const std::vector<Rgb>& colour_bars();

// Writes the bars as a binary PPM picture of the given size.
void write_bars_picture(const fs::path& file, int width, int height);

struct DecodedFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // row after row, three bytes a pixel

  // The mean colour of the 5x5 block around (x, y).
  Rgb around(int x, int y) const;
};

// Frame `index` of the file's first picture stream, decoded to RGB the way a player does it.
DecodedFrame decode_as_player(const fs::path& file, int index = 0);

// Every frame, each shrunk to a single pixel: its mean colour.
std::vector<Rgb> frame_colours(const fs::path& file);

// CIE76 colour difference between two sRGB colours (0-255 channels).
double delta_e(const Rgb& a, const Rgb& b);

// The worst difference between the bars as shown and the bars as made.
double worst_bar_delta_e(const DecodedFrame& frame);

}  // namespace kestrova::testing
