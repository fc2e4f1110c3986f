#pragma once
// Where a run's time goes: each stage's seconds, summed over the threads that worked on it, so
// that the stages of a run on N cores add up to at most N times its wall time; what is missing
// is time the cores sat idle (waiting for each other, or taken by other programs). Sessions and
// the job add to it as they work; `-v` prints it at the end, and the bench reads it from there.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrova::upscaler {

enum class Stage {
  decode,       // reading and decoding input pictures
  encode,       // encoding and writing results
  convolution,  // the convolutions (oneDNN)
  activation,   // between convolutions: int8's requantize/PReLU/dither passes; float's other layers
  shuffle,      // the pixel shuffle and the residual add into the picture, and the picture's conversions
};
constexpr int kStageCount = 5;

const char* stage_name(Stage stage);

struct TimeTotals {
  std::array<double, kStageCount> seconds{};
  double margins = 0;       // of convolution and activation: the share spent on tiles' margins
  double network_wall = 0;  // wall time of the network thread while it had pictures
  int network_threads = 0;
  double at(Stage stage) const { return seconds[static_cast<int>(stage)]; }
};

// Thread-safe: any thread may add at any time.
class TimeSplit {
 public:
  void add(Stage stage, double seconds) { add_to(stages_[static_cast<int>(stage)], seconds); }
  void add_margins(double seconds) { add_to(margins_, seconds); }
  void add_network_wall(double seconds) { add_to(network_wall_, seconds); }
  void set_network_threads(int threads) { network_threads_ = threads; }
  TimeTotals totals() const;

 private:
  static void add_to(std::atomic<std::int64_t>& total, double seconds) {
    total.fetch_add(static_cast<std::int64_t>(seconds * 1e9), std::memory_order_relaxed);
  }
  std::array<std::atomic<std::int64_t>, kStageCount> stages_{};  // nanoseconds
  std::atomic<std::int64_t> margins_{0};
  std::atomic<std::int64_t> network_wall_{0};
  std::atomic<int> network_threads_{0};
};

// Adds the time from its construction to its destruction to a stage, when given a split.
class StageTimer {
 public:
  StageTimer(TimeSplit* split, Stage stage, double thread_count = 1)
      : split_(split), stage_(stage), threads_(thread_count) {}
  StageTimer(const StageTimer&) = delete;
  StageTimer& operator=(const StageTimer&) = delete;
  ~StageTimer() {
    if (split_) split_->add(stage_, threads_ * seconds_since(started_));
  }

  static double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

 private:
  TimeSplit* split_;
  Stage stage_;
  double threads_;  // a stage run by a whole team of threads counts for each of them
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// "time split: decode 0.012 s, encode ..." for -v, and its reading back.
std::string format_time_totals(const TimeTotals& totals);
std::optional<TimeTotals> parse_time_totals(const std::string& text);

}  // namespace kestrova::upscaler
