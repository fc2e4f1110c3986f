#pragma once
// What a running AI tool tells about its progress: the frames in its output folder, the
// percentage lines on the upscaler's error output, and the speed and remaining time they give.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "render/monitor_settings.h"

namespace kestrova::render {

namespace fs = std::filesystem;

// Every entry the listing yields, whatever its kind; none when the folder cannot be opened.
std::optional<std::uint32_t> count_dir_entries(const fs::path& directory);

// "37.50%": what the upscaler prints while it works, as opposed to what it says when it fails.
bool is_progress_line(std::string_view line);

// The percentage that one line of the upscaler's error output reports, or 0.
double parse_progress_percent(std::string_view line);

struct SpeedEstimate {
  double fps = 0.0;
  std::uint32_t eta_seconds = 0;
  std::uint32_t current_frame = 0;
};

// Speed and remaining time after `elapsed` seconds with `done` of `total` frames finished.
SpeedEstimate estimate_speed(std::uint32_t done, std::uint32_t total, double elapsed, double warmup_secs);

// "Interpolating motion (60 FPS)..." for a target of 59.94.
std::string interpolation_stage(double target_fps);

}  // namespace kestrova::render
