#pragma once
// How the restoring stage's progress is reported: where its percent starts, how far it goes, and
// when a speed is first reported.

#include <optional>

namespace kestrova::render {

struct MonitorSettings {
  double base_percent = 0.0;          // percent when the first frame is being restored
  double span_percent = 0.0;          // percent points from the first frame to the last
  std::optional<double> cap_percent;  // highest percent the stage reports (interpolation)
  double speed_warmup_secs = 0.0;     // seconds before a speed is reported
};

// Speed below which no remaining time is estimated.
inline constexpr double kMinEtaSpeed = 0.1;

}  // namespace kestrova::render
