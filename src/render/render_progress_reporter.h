#pragma once
// The progress a render reports, over the whole video: the restoring stage's percent, frames,
// speed and remaining time count every segment (those finished by an earlier run included), and
// the percent never goes back.

#include <chrono>
#include <cstdint>
#include <string>

#include "render/render_job.h"
#include "render/render_progress.h"

namespace kestrova::render {

class RenderProgressReporter {
 public:
  RenderProgressReporter(const ProgressCallback& progress, const RenderProfile& profile, bool interpolating,
                         double target_fps);

  void extracting(std::uint32_t estimated_frames);

  // The restoring stage: `done` of `total` restored frames over the whole video, of which
  // `done_before` were restored by an earlier run; `partial` is the share of the frame in work.
  // `reused` of the `done` frames were given the restored picture of a frame they hold; later
  // reports keep saying so.
  void restoring(std::uint32_t done, double partial, std::uint32_t total, std::uint32_t done_before,
                 std::uint32_t reused = 0);

  void encoding(std::uint32_t frames);
  void complete(std::uint32_t frames);

 private:
  using Clock = std::chrono::steady_clock;
  void send(core::RenderProgress report);

  const ProgressCallback& progress_;
  const RenderProfile& profile_;
  const MonitorSettings& stage_;
  std::string stage_text_;
  bool interpolating_;
  double percent_ = 0.0;
  std::uint32_t reused_ = 0;
  bool restoring_started_ = false;
  Clock::time_point restoring_since_{};
};

}  // namespace kestrova::render
