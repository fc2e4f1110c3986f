/*
 * Builds the text of one progress line from a JSON report and does no output itself.
 * `progress_line` reads the fields leniently, joins the parts and cuts the result to the width
 * allowed, counting characters instead of bytes because the bar uses multi-byte blocks.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/progress_view.h"

namespace kestrova::cli {
namespace {

constexpr std::size_t kBarCells = 20;

// A missing or non-numeric field reads as 0, which the line shows as "--" for the total, speed and
// time left.
double number_in(const core::Json& report, const char* key) {
  auto found = report.find(key);
  return found != report.end() && found->is_number() ? found->get<double>() : 0.0;
}

std::string bar(double percent) {
  // Each cell stands for 5 percent: 47 gives 9.4 and so 9 filled cells. Needs a percent from 0 to
  // 100, which `progress_line` ensures by clamping; a negative one would wrap to a huge count.
  auto filled = static_cast<std::size_t>(std::lround(percent / 100.0 * kBarCells));
  std::string cells;
  for (std::size_t i = 0; i < kBarCells; ++i) cells += i < filled ? "█" : "░";
  return cells;
}

std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// Display width of UTF-8 text (one column per character).
std::size_t columns(const std::string& text) {
  std::size_t count = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "█", three bytes long,
  // counts once.
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

std::string cut_to_columns(const std::string& text, std::size_t width) {
  std::string out;
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // The width is checked only at a character's first byte, so the cut never splits a character.
    if ((c & 0xC0) != 0x80 && ++used > width) break;
    out += text[i];
  }
  return out;
}

}  // namespace

// 5 gives "00:05" and 3725 gives "62:05".
std::string format_remaining(std::uint64_t seconds) {
  if (seconds == 0) return "--:--";
  std::string minutes = std::to_string(seconds / 60);
  std::string rest = std::to_string(seconds % 60);
  if (minutes.size() < 2) minutes.insert(0, 2 - minutes.size(), '0');
  if (rest.size() < 2) rest.insert(0, "0");
  return minutes + ":" + rest;
}

std::string progress_line(const std::string& label, const core::Json& report, std::size_t width) {
  double percent = std::clamp(number_in(report, "percent"), 0.0, 100.0);
  double fps = number_in(report, "fps");
  auto current = static_cast<std::uint64_t>(number_in(report, "current_frame"));
  auto total = static_cast<std::uint64_t>(number_in(report, "total_frames"));
  auto eta = static_cast<std::uint64_t>(number_in(report, "eta_seconds"));
  auto reused = static_cast<std::uint64_t>(number_in(report, "reused_frames"));
  std::string stage = report.value("stage", std::string());
  if (stage.empty()) stage = "Processing...";

  std::string line = label + "  " + stage + "  " + bar(percent) + " " + fixed(percent, 0) + "%  " +
                     std::to_string(current) + "/" + (total > 0 ? std::to_string(total) : "--") + " frames" +
                     (reused > 0 ? " · " + std::to_string(reused) + " reused  " : "  ") +
                     (fps > 0 ? fixed(fps, 1) + " fps" : "-- fps") + "  " + format_remaining(eta) + " left";
  // Cutting takes from the right, so the time left is lost first and the label last.
  return columns(line) > width ? cut_to_columns(line, width) : line;
}

}  // namespace kestrova::cli
