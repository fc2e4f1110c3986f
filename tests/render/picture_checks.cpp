/*
 * Makes a colour bar picture and measures how far the colours of a rendered file have drifted from
 * it. ffprobe supplies the stream's size and colour tags, which choose the ffmpeg filter that
 * turns its frames into raw RGB bytes read from standard output. Those bytes become either one
 * whole frame or one mean colour per frame, and colours are compared by their distance in Lab.
 * Failed programs and unusable output throw, so a check never goes on with missing pixels.
 */
#include "picture_checks.h"

#include <cmath>
#include <fstream>
#include <stdexcept>

#include "core/json.h"
#include "platform/child_process.h"
#include "render_sandbox.h"

namespace kestrova::testing {
namespace {

// Returns standard output untouched, since it may be JSON or raw pixels. The exception carries the
// program's error output, or the reason it could not be run.
std::string capture(const std::string& program, std::vector<std::string> args) {
  auto run = platform::run_and_capture({.program = program, .args = std::move(args)});
  if (!run || !run.value().status.success()) {
    throw std::runtime_error(program + " failed: " + (run ? run.value().err : run.error()));
  }
  return run.value().out;
}

// Undoes the sRGB transfer curve, because the matrix in to_lab needs linear light. A channel of
// 191 is 0.749 of full scale and comes out at about 0.521.
double linear(double channel) {
  double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// X and Z are divided by the D65 white point; Y needs no division because its weights add up to 1.
// Equal channels therefore land very close to zero on both colour axes.
std::array<double, 3> to_lab(const Rgb& rgb) {
  double r = linear(rgb[0]), g = linear(rgb[1]), b = linear(rgb[2]);
  double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
  double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
  auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
  return {116.0 * f(y) - 16.0, 500.0 * (f(x) - f(y)), 200.0 * (f(y) - f(z))};
}

// The matrix and range a player decodes with: the tags, else BT.709 for HD and BT.601 for SD.
std::string player_colour_filter(const core::Json& stream) {
  std::string matrix = stream.value("color_space", "");
  int width = stream.value("width", 0);
  int height = stream.value("height", 0);
  if (matrix.empty() || matrix == "unknown") matrix = (width > 1024 || height > 576) ? "bt709" : "smpte170m";
  // ffprobe and the scale filter name this matrix differently, so the tag is translated before it
  // goes into the filter.
  if (matrix == "bt470bg") matrix = "bt470";
  // Only an explicit "pc" means full range; a missing or unknown tag is read as limited range.
  std::string range = stream.value("color_range", "tv") == "pc" ? "pc" : "tv";
  return "scale=in_color_matrix=" + matrix + ":in_range=" + range + ",format=rgb24";
}

core::Json first_picture_stream(const fs::path& file) {
  auto probe = core::Json::parse(capture(
      "ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_streams", "-print_format", "json", file.string()}));
  if (probe["streams"].empty()) throw std::runtime_error("no picture in " + file.string());
  return probe["streams"][0];
}

}  // namespace

const std::vector<Rgb>& colour_bars() {
  static const std::vector<Rgb> bars{{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                     {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {16, 16, 16}};
  return bars;
}

void write_bars_picture(const fs::path& file, int width, int height) {
  std::ofstream out(file, std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  const auto& bars = colour_bars();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Integer division shares the width among the eight bars: at width 160, x = 19 still gives
      // bar 0 and x = 20 gives bar 1. As x stays below the width, the index never passes 7.
      const Rgb& bar = bars[static_cast<std::size_t>(x) * bars.size() / static_cast<std::size_t>(width)];
      for (double channel : bar) out.put(static_cast<char>(static_cast<int>(channel)));
    }
  }
}

Rgb DecodedFrame::around(int x, int y) const {
  Rgb sum{0, 0, 0};
  int count = 0;
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      // Near an edge the clamped positions repeat edge pixels, so the mean is still taken over 25
      // samples. The frame must be at least one pixel in each direction.
      int px = std::clamp(x + dx, 0, width - 1);
      int py = std::clamp(y + dy, 0, height - 1);
      std::size_t at =
          (static_cast<std::size_t>(py) * static_cast<std::size_t>(width) + static_cast<std::size_t>(px)) * 3;
      for (std::size_t c = 0; c < 3; ++c) sum[c] += rgb[at + c];
      ++count;
    }
  }
  for (double& channel : sum) channel /= count;
  return sum;
}

DecodedFrame decode_as_player(const fs::path& file, int index) {
  core::Json stream = first_picture_stream(file);
  DecodedFrame frame;
  frame.width = stream.value("width", 0);
  frame.height = stream.value("height", 0);
  std::string raw = capture("ffmpeg", {"-nostdin", "-v", "error", "-i", file.string(), "-vf",
                                       "select=eq(n\\," + std::to_string(index) + ")," + player_colour_filter(stream),
                                       "-frames:v", "1", "-f", "rawvideo", "-"});
  frame.rgb.assign(raw.begin(), raw.end());
  // Also catches an index past the last frame, where ffmpeg has no picture to write.
  if (frame.rgb.size() != static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 3) {
    throw std::runtime_error("unexpected frame size decoding " + file.string());
  }
  return frame;
}

std::vector<Rgb> frame_colours(const fs::path& file) {
  core::Json stream = first_picture_stream(file);
  // Conversion to RGB comes before the shrink, so the averaging works on the colours as shown.
  // Each frame then arrives as exactly three bytes.
  std::string raw = capture(
      "ffmpeg", {"-nostdin", "-v", "error", "-i", file.string(), "-vf",
                 player_colour_filter(stream) + ",scale=1:1:flags=area", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  std::vector<Rgb> colours;
  for (std::size_t at = 0; at + 2 < raw.size(); at += 3) {
    // The step through std::uint8_t is needed where char is signed: a channel of 191 would
    // otherwise read as -65.
    colours.push_back({static_cast<double>(static_cast<std::uint8_t>(raw[at])),
                       static_cast<double>(static_cast<std::uint8_t>(raw[at + 1])),
                       static_cast<double>(static_cast<std::uint8_t>(raw[at + 2]))});
  }
  return colours;
}

double delta_e(const Rgb& a, const Rgb& b) {
  auto la = to_lab(a);
  auto lb = to_lab(b);
  return std::sqrt(std::pow(la[0] - lb[0], 2) + std::pow(la[1] - lb[1], 2) + std::pow(la[2] - lb[2], 2));
}

double worst_bar_delta_e(const DecodedFrame& frame) {
  const auto& bars = colour_bars();
  double worst = 0.0;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    // Samples the middle of each bar, away from the blurred borders. The position follows the
    // frame's own width, so enlarged renders work too: at width 160 the first bar is read at x =
    // 10 and the last at x = 150.
    int x = static_cast<int>((static_cast<double>(i) + 0.5) * frame.width / static_cast<double>(bars.size()));
    worst = std::max(worst, delta_e(frame.around(x, frame.height / 2), bars[i]));
  }
  return worst;
}

}  // namespace kestrova::testing
