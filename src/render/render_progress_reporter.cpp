/*
 * Turns the stages of a render into progress reports, which all pass through send so that percent
 * and reused frames stay consistent. The restoring stage times itself from its first call and
 * takes its share of the percent from the upscaler's or the interpolator's settings.
 */
#include "render/render_progress_reporter.h"

#include <algorithm>
#include <cmath>

#include "core/number_text.h"
#include "render/render_monitor.h"

namespace kestrova::render {

// The callback and the profile are held by reference, so both must outlive the reporter.
RenderProgressReporter::RenderProgressReporter(const ProgressCallback& progress, const RenderProfile& profile,
                                               bool interpolating, double target_fps)
    : progress_(progress),
      profile_(profile),
      stage_(interpolating ? profile.interpolator : profile.upscaler),
      stage_text_(interpolating ? interpolation_stage(target_fps) : std::string("Upscaling frames...")),
      interpolating_(interpolating) {}

void RenderProgressReporter::send(core::RenderProgress report) {
  percent_ = std::max(percent_, report.percent);
  report.percent = percent_;
  // Capped so that a report never claims more reused frames than its current frame, which is 0
  // while extracting.
  report.reused_frames = std::min(reused_, report.current_frame);
  progress_(std::move(report));
}

void RenderProgressReporter::extracting(std::uint32_t estimated_frames) {
  send({"Extracting frames...", profile_.extract_percent, 0, estimated_frames, 0.0, profile_.extract_eta});
}

void RenderProgressReporter::restoring(std::uint32_t done, double partial, std::uint32_t total,
                                       std::uint32_t done_before, std::uint32_t reused) {
  total = std::max<std::uint32_t>(total, 1);
  reused_ = std::max(reused_, reused);
  double finished = std::fmin(done + partial, static_cast<double>(total));
  // With base 10, span 80 and 25.5 of 100 frames finished, this gives 10 + 0.255 × 80 = 30.4.
  double percent = stage_.base_percent + finished / total * stage_.span_percent;
  if (stage_.cap_percent) percent = std::fmin(percent, *stage_.cap_percent);
  if (!restoring_started_) {
    restoring_started_ = true;
    restoring_since_ = Clock::now();
    // The first report, before any speed is known.
    std::uint32_t eta = profile_.first_restoring_eta.value_or(interpolating_ ? total / 20 : total / 2);
    send({stage_text_, percent, std::min(done, total), total, 0.0, eta});
    return;
  }
  double elapsed = std::chrono::duration<double>(Clock::now() - restoring_since_).count();
  // Frames of an earlier run come off both numbers, since this run's clock did not time them: 150
  // of 400 with 100 done before becomes 50 of 300, so after 10 seconds 5 a second and 50 seconds
  // left. The min calls keep the unsigned differences from wrapping.
  SpeedEstimate speed = estimate_speed(done - std::min(done, done_before), total - std::min(total, done_before),
                                       elapsed, stage_.speed_warmup_secs);
  send({stage_text_, percent, std::min(done, total), total, speed.fps, speed.eta_seconds});
}

void RenderProgressReporter::encoding(std::uint32_t frames) {
  send({"Encoding video...", profile_.encode_percent, frames, frames, profile_.encode_fps, profile_.encode_eta});
}

void RenderProgressReporter::complete(std::uint32_t frames) {
  send({interpolating_ ? profile_.interpolate_done : profile_.upscale_done, 100.0, frames, frames, 0.0, 0});
}

}  // namespace kestrova::render
