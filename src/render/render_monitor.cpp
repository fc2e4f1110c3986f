/*
 * Turns the upscaler's text output and raw frame counts into the figures a progress report shows.
 * Unreadable text gives false or 0, and the estimate leaves speed and remaining time at 0 until
 * there is a usable speed.
 */
#include "render/render_monitor.h"

#include <algorithm>
#include <cmath>

#include "core/number_text.h"
#include "platform/file_system.h"

namespace kestrova::render {

std::optional<std::uint32_t> count_dir_entries(const fs::path& directory) {
  return platform::count_folder_entries(directory);
}

bool is_progress_line(std::string_view line) {
  auto begin = line.find_first_not_of(" \t");
  auto end = line.find_last_not_of(" \t");
  if (begin == std::string_view::npos || line[end] != '%' || end == begin) return false;
  std::string_view number = line.substr(begin, end - begin);
  // The digit test turns away forms a number parser may accept, such as a sign or an exponent:
  // "-5%" is no progress line.
  return core::parse_decimal(number).has_value() && number.find_first_not_of("0123456789.") == std::string_view::npos;
}

double parse_progress_percent(std::string_view line) {
  auto percent_sign = line.find('%');
  if (percent_sign == std::string_view::npos) return 0.0;
  std::string_view before = line.substr(0, percent_sign);
  auto end = before.find_last_not_of(" \t\n\v\f\r");
  if (end == std::string_view::npos) return 0.0;
  // Only the last word before the first percent sign counts: "tile 3 37.50%" gives 37.50.
  auto begin = before.find_last_of(" \t\n\v\f\r", end);
  std::string_view piece = before.substr(begin == std::string_view::npos ? 0 : begin + 1,
                                         end - (begin == std::string_view::npos ? 0 : begin + 1) + 1);
  return core::parse_decimal(piece).value_or(0.0);
}

SpeedEstimate estimate_speed(std::uint32_t done, std::uint32_t total, double elapsed, double warmup_secs) {
  SpeedEstimate estimate;
  estimate.fps = elapsed > warmup_secs ? done / elapsed : 0.0;
  // The unsigned subtraction needs total above done. With 50 of 200 done after 10 seconds, 5
  // frames a second leave 30 seconds.
  if (total > done && estimate.fps > kMinEtaSpeed) {
    estimate.eta_seconds = core::truncate_to_count((total - done) / estimate.fps);
  }
  estimate.current_frame = std::min(done, total);
  return estimate;
}

std::string interpolation_stage(double target_fps) {
  return "Interpolating motion (" + std::to_string(core::round_to_count(target_fps)) + " FPS)...";
}

}  // namespace kestrova::render
