/*
 * Reads the counters that threads add to, prints them as one line of text and parses that line
 * back. The formatter and the parser share the prefix, the stage order and the wording, so a
 * change to one has to be made in the other. Printing keeps four decimals, so a parsed total is
 * rounded to a tenth of a millisecond.
 */
#include "runner/time_split.h"

#include <cstdio>
#include <sstream>

namespace kestrova::upscaler {
namespace {

constexpr const char* kPrefix = "time split:";

double seconds_of(const std::atomic<std::int64_t>& nanoseconds) {
  return static_cast<double>(nanoseconds.load(std::memory_order_relaxed)) * 1e-9;
}

}  // namespace

const char* stage_name(Stage stage) {
  switch (stage) {
    case Stage::decode:
      return "decode";
    case Stage::encode:
      return "encode";
    case Stage::convolution:
      return "convolution";
    case Stage::activation:
      return "activation";
    case Stage::shuffle:
      return "shuffle";
  }
  return "?";
}

TimeTotals TimeSplit::totals() const {
  TimeTotals totals;
  // Each counter is loaded on its own, so totals taken while threads still add may mix earlier and
  // later moments.
  for (int i = 0; i < kStageCount; ++i) totals.seconds[i] = seconds_of(stages_[i]);
  totals.margins = seconds_of(margins_);
  totals.network_wall = seconds_of(network_wall_);
  totals.network_threads = network_threads_.load();
  return totals;
}

std::string format_time_totals(const TimeTotals& totals) {
  std::ostringstream text;
  text << kPrefix;
  char number[32];
  for (int i = 0; i < kStageCount; ++i) {
    std::snprintf(number, sizeof number, "%.4f", totals.seconds[i]);
    text << ' ' << stage_name(static_cast<Stage>(i)) << ' ' << number << " s,";
  }
  std::snprintf(number, sizeof number, "%.4f", totals.margins);
  text << " margins " << number << " s,";
  std::snprintf(number, sizeof number, "%.4f", totals.network_wall);
  text << " network " << number << " s on " << totals.network_threads << " threads";
  return text.str();
}

std::optional<TimeTotals> parse_time_totals(const std::string& text) {
  // Searches from the end, so the last such line counts when other output precedes it.
  const auto at = text.rfind(kPrefix);
  if (at == std::string::npos) return std::nullopt;
  TimeTotals totals;
  auto& s = totals.seconds;
  const int read =
      std::sscanf(text.c_str() + at,
                  "time split: decode %lf s, encode %lf s, convolution %lf s, activation %lf s, shuffle "
                  "%lf s, margins %lf s, network %lf s on %d threads",
                  &s[0], &s[1], &s[2], &s[3], &s[4], &totals.margins, &totals.network_wall, &totals.network_threads);
  // All eight numbers must be read; a line cut short gives no totals rather than partly filled
  // ones.
  if (read != 8) return std::nullopt;
  return totals;
}

}  // namespace kestrova::upscaler
