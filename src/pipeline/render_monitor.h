#pragma once
// Watching a running AI tool: progress from its output folder (and, for the upscaler, from the
// percentage lines on its error output), speed and remaining time, and cancellation.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/cancel_flag.h"
#include "core/records.h"
#include "pipeline/render_progress.h"
#include "platform/child_process.h"

namespace kestrova::pipeline {

namespace fs = std::filesystem;

struct MonitorSettings {
  double base_percent = 0.0;
  double span_percent = 0.0;
  std::optional<double> cap_percent;  // interpolator only
  double speed_warmup_secs = 0.0;
  std::chrono::milliseconds poll_interval{0};  // interpolator only
  std::string cancel_message;
};

struct MonitorExited {
  platform::ExitStatus status;
  std::string error_line;  // the tool's last line of error output that was not progress, if any
};
struct MonitorWaitFailed {
  std::string error;  // operating-system error text
};
struct MonitorCancelled {
  std::string message;  // the child has been killed and the work directory deleted
};
using MonitorOutcome = std::variant<MonitorExited, MonitorWaitFailed, MonitorCancelled>;

// Speed below which no remaining time is estimated.
inline constexpr double kMinEtaSpeed = 0.1;

// Every entry the listing yields, whatever its kind; none when the folder cannot be opened.
std::optional<std::uint32_t> count_dir_entries(const fs::path& directory);

// The percentage that one line of the upscaler's error output reports, or 0.
double parse_progress_percent(std::string_view line);

struct SpeedEstimate {
  double fps = 0.0;
  std::uint32_t eta_seconds = 0;
  std::uint32_t current_frame = 0;
};

// Speed and remaining time after `elapsed` seconds with `done` of `total` frames finished.
SpeedEstimate estimate_speed(std::uint32_t done, std::uint32_t total, double elapsed, double warmup_secs);

// Kills the child (if any) and deletes the work directory, ignoring both outcomes; returns the
// cancel message.
std::string abort_for_cancel(platform::ChildProcess* child, const fs::path& work_directory,
                             const std::string& cancel_message);

// The child must have been started with its error output connected to a pipe.
MonitorOutcome monitor_upscaler(platform::ChildProcess& child, const fs::path& output_folder,
                                std::uint32_t total_frames, const fs::path& work_directory,
                                const core::CancelFlag& cancel_flag, const ProgressCallback& progress,
                                const MonitorSettings& settings);

// The interpolator's error output, when piped, is read while it is watched and its last line kept.
MonitorOutcome monitor_interpolator(platform::ChildProcess& child, const fs::path& output_folder,
                                    std::uint32_t total_frames, double target_fps,
                                    const fs::path& work_directory, const core::CancelFlag& cancel_flag,
                                    const ProgressCallback& progress, const MonitorSettings& settings);

// "Interpolating motion (60 FPS)..." for a target of 59.94.
std::string interpolation_stage(double target_fps);

}  // namespace kestrova::pipeline
