/*
 * Watches a running AI runner until it ends and turns its work into progress reports. The upscaler
 * is followed through its error stream, one report for each line, while the interpolator is polled
 * at an interval. Both count the files in the output folder to learn how many frames are done, and
 * both keep emptying the error pipe so that the child cannot stall on it. On a cancel they kill
 * and reap the child and delete the work directory; otherwise the result carries the exit status
 * and the last error line.
 */
#include "pipeline/render_monitor.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "core/utf8.h"
#include "pipeline/error_tail.h"
#include "pipeline/number_text.h"
#include "pipeline/work_directory.h"
#include "platform/file_system.h"
#include "platform/stream_read.h"

namespace kestrova::pipeline {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUpscalingStage = "Upscaling frames...";

// Uses the steady clock, so a change of the system time cannot distort the speed.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads an error stream line by line, 8 KiB at a time. A line ends at "\n"; the "\n" and a
// "\r" before it are removed; a last piece without "\n" is a line too.
class LineReader {
 public:
  // Keeps only a reference to the pipe, so the child that owns it must outlive the reader.
  explicit LineReader(const platform::UniqueFd& stream) : stream_(stream) {}

  // False at the end of the stream or on a read error.
  bool next(std::string& line) {
    line.clear();
    while (true) {
      auto newline = pending_.find('\n');
      if (newline != std::string::npos) {
        line.assign(pending_, 0, newline);
        // What follows the newline stays in pending_ for the next call, as one read can bring
        // several lines.
        pending_.erase(0, newline + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
      // The stream has ended: the unfinished piece is handed out once as a last line, and the next
      // call finds pending_ empty and returns false.
      if (!fill()) {
        if (pending_.empty()) return false;
        line.swap(pending_);
        pending_.clear();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
    }
  }

  // Reads and discards the rest of the stream, so that a child still writing to it never blocks
  // on a full pipe while it is being waited for.
  void drain() {
    while (fill()) pending_.clear();
  }

 private:
  // Blocks until bytes arrive (at most 8 KiB a read) or the stream ends.
  bool fill() {
    while (true) {
      switch (platform::read_available(stream_, pending_, kWaitForever)) {
        case platform::ReadState::Data: return true;
        case platform::ReadState::Timeout: continue;
        case platform::ReadState::Closed: return false;
      }
    }
  }

  static constexpr std::chrono::milliseconds kWaitForever{-1};
  const platform::UniqueFd& stream_;
  std::string pending_;
};

// A failed wait leaves no exit status to judge, so it is an outcome of its own and the collected
// error line is dropped.
MonitorOutcome exit_outcome(core::Result<platform::ExitStatus> waited, std::string error_line) {
  if (!waited) return MonitorWaitFailed{waited.error()};
  return MonitorExited{waited.value(), std::move(error_line)};
}

// "37.50%": what the upscaler prints while it works, as opposed to what it says when it fails.
bool is_progress_line(std::string_view line) {
  auto end = line.find_last_not_of(" \t");
  if (end == std::string_view::npos || line[end] != '%') return false;
  // The parser returns 0.0 both for a real zero and for text it cannot read. "0.00%" therefore
  // passes by its characters alone, while "bad%" contains letters and counts as a message.
  return parse_progress_percent(line) > 0.0 || line.find_first_not_of(" \t0.%") == std::string_view::npos;
}

// Sleeps for `interval` while collecting what the child writes to its error stream, so that a
// talkative child never blocks on a full pipe.
void sleep_collecting(platform::ChildProcess& child, std::chrono::milliseconds interval, ErrorTail& tail) {
  // A fixed deadline keeps the total time at `interval`, however many times arriving output
  // interrupts the wait.
  const auto deadline = Clock::now() + interval;
  std::string chunk;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    // With no pipe left to read, the rest of the interval is slept through.
    if (!child.stderr_pipe().valid()) {
      std::this_thread::sleep_for(left);
      return;
    }
    auto state = platform::read_available(child.stderr_pipe(), chunk, left);
    tail.append(chunk);
    chunk.clear();
    // A closed pipe would return from every read at once and make this loop spin until the
    // deadline. Resetting it sends the next round to the plain sleep.
    if (state == platform::ReadState::Closed) child.stderr_pipe().reset();
  }
}

}  // namespace

std::optional<std::uint32_t> count_dir_entries(const fs::path& directory) {
  return platform::count_folder_entries(directory);
}

double parse_progress_percent(std::string_view line) {
  auto percent_sign = line.find('%');
  if (percent_sign == std::string_view::npos) return 0.0;
  std::string_view before = line.substr(0, percent_sign);
  auto end = before.find_last_not_of(" \t\n\v\f\r");
  if (end == std::string_view::npos) return 0.0;
  auto begin = before.find_last_of(" \t\n\v\f\r", end);
  std::string_view piece = before.substr(begin == std::string_view::npos ? 0 : begin + 1,
                                         end - (begin == std::string_view::npos ? 0 : begin + 1) + 1);
  return parse_decimal(piece).value_or(0.0);
}

// Example: 30 of 120 frames after 10 seconds is 3 frames a second, leaving 90 / 3 = 30 seconds,
// provided that speed is above kMinEtaSpeed. During the warm-up the speed stays 0, as a few early
// frames would give a wild figure.
SpeedEstimate estimate_speed(std::uint32_t done, std::uint32_t total, double elapsed, double warmup_secs) {
  SpeedEstimate estimate;
  estimate.fps = elapsed > warmup_secs ? done / elapsed : 0.0;
  // total > done also protects the unsigned subtraction below, which would wrap around if more
  // files than expected were found.
  if (total > done && estimate.fps > kMinEtaSpeed) {
    estimate.eta_seconds = truncate_to_count((total - done) / estimate.fps);
  }
  estimate.current_frame = std::min(done, total);
  return estimate;
}

// Pass null when no child is running. The message is returned unchanged, so callers can clean up
// and build their error in one expression.
std::string abort_for_cancel(platform::ChildProcess* child, const fs::path& work_directory,
                             const std::string& cancel_message) {
  if (child != nullptr) {
    child->kill();
    // Reaped before the folder goes, so that nothing it was still writing survives the delete.
    (void)child->wait();
  }
  remove_tree(work_directory);
  return cancel_message;
}

MonitorOutcome monitor_upscaler(platform::ChildProcess& child, const fs::path& output_folder,
                                std::uint32_t total_frames, const fs::path& work_directory,
                                const core::CancelFlag& cancel_flag, const ProgressCallback& progress,
                                const MonitorSettings& settings) {
  const auto start = Clock::now();
  double percent = settings.base_percent;
  LineReader reader(child.stderr_pipe());
  std::string line;
  std::string error_line;
  // Each pass needs a line from the runner, so a cancel is noticed when the next line arrives.
  while (reader.next(line)) {
    // Text that is not valid UTF-8 ends the line-by-line reports. The rest of the stream is
    // drained below, and the exit status still decides the outcome.
    if (!core::is_valid_utf8(line)) break;
    // The last line that is neither blank nor a percentage is kept, to explain a failure.
    if (!is_progress_line(line) && line.find_first_not_of(" \t") != std::string::npos) error_line = line;
    if (core::is_cancel_requested(cancel_flag)) {
      return MonitorCancelled{abort_for_cancel(&child, work_directory, settings.cancel_message)};
    }
    std::uint32_t done = count_dir_entries(output_folder).value_or(0);
    double share = parse_progress_percent(line) / 100.0;
    SpeedEstimate speed = estimate_speed(done, total_frames, seconds_since(start), settings.speed_warmup_secs);
    // Finished files plus the share of the current one: 4 files and "50%" of 10 frames give 4.5,
    // and with a base of 10 and a span of 82 that is 46.9%. The limit holds the sum at the total
    // once all files exist.
    double finished = std::fmin(done + share, static_cast<double>(total_frames));
    double candidate = finished / total_frames * settings.span_percent + settings.base_percent;
    // The share falls back when the runner starts its next frame, so the highest value so far is
    // kept and the bar never moves backwards.
    percent = std::fmax(candidate, percent);
    progress(core::RenderProgress{kUpscalingStage, percent, speed.current_frame, total_frames, speed.fps,
                                 speed.eta_seconds});
  }
  // Has to come before wait(): the loop may have stopped early, and a child blocked on a full pipe
  // would never exit.
  reader.drain();
  return exit_outcome(child.wait(), error_line);
}

std::string interpolation_stage(double target_fps) {
  return "Interpolating motion (" + std::to_string(round_to_count(target_fps)) + " FPS)...";
}

MonitorOutcome monitor_interpolator(platform::ChildProcess& child, const fs::path& output_folder,
                                    std::uint32_t total_frames, double target_fps,
                                    const fs::path& work_directory, const core::CancelFlag& cancel_flag,
                                    const ProgressCallback& progress, const MonitorSettings& settings) {
  const auto start = Clock::now();
  const std::string stage = interpolation_stage(target_fps);
  // Without a cap of its own, the bar may go as far as base plus span.
  const double cap = settings.cap_percent.value_or(settings.base_percent + settings.span_percent);
  double percent = settings.base_percent;
  ErrorTail tail;
  // Checked before the first poll, so a cancel requested before the watch began ends the runner
  // without any report.
  if (core::is_cancel_requested(cancel_flag)) {
    return MonitorCancelled{abort_for_cancel(&child, work_directory, settings.cancel_message)};
  }
  while (true) {
    auto polled = child.try_wait();
    if (!polled) return MonitorWaitFailed{polled.error()};
    // An empty value means that the runner is still working; try_wait does not block.
    if (polled.value()) {
      sleep_collecting(child, std::chrono::milliseconds(0), tail);
      return MonitorExited{*polled.value(), tail.last_line()};
    }

    std::uint32_t done = count_dir_entries(output_folder).value_or(0);
    // With base 10 and span 82, 150 of 300 files give 0.5 * 82 + 10 = 51%. Extra files cannot push
    // the bar past the cap.
    double candidate = std::fmin(static_cast<double>(done) / total_frames * settings.span_percent +
                                     settings.base_percent,
                                 cap);
    if (candidate > percent) percent = candidate;
    SpeedEstimate speed = estimate_speed(done, total_frames, seconds_since(start), settings.speed_warmup_secs);
    progress(core::RenderProgress{stage, percent, speed.current_frame, total_frames, speed.fps, speed.eta_seconds});

    // This wait sets the pace of the loop, so a cancel is noticed after about one poll interval.
    // It is checked before the next try_wait and so wins even if the runner finished in the
    // meantime.
    sleep_collecting(child, settings.poll_interval, tail);
    if (core::is_cancel_requested(cancel_flag)) {
      return MonitorCancelled{abort_for_cancel(&child, work_directory, settings.cancel_message)};
    }
  }
}

}  // namespace kestrova::pipeline
