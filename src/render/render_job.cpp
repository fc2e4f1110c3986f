/*
 * Turns a caller's settings into a job for a preview or a full render, and holds the two constant
 * profiles in which those kinds differ. Both public makers go through one shared helper, which
 * refuses a bad smoothing rate before any job exists, then add the one field their kind needs. A
 * target of twice the source's rate stays a flag until the source is probed, and is then resolved
 * and checked against the same limits.
 */
#include "render/render_job.h"

#include <cmath>

#include "core/number_text.h"

namespace kestrova::render {
namespace {

constexpr double kHighestTargetFps = 240.0;

core::Result<RenderJob> make_job(RenderKind kind, const std::string& source, const RenderSettings& settings) {
  if (auto usable = check_target_fps(settings.target_fps); !usable) return core::make_error(usable.error());
  RenderJob job;
  job.kind = kind;
  job.source = source;
  job.preset_name = settings.preset;
  job.preset = &media::preset_for(settings.preset);
  job.scale = settings.scale;
  job.deinterlace = settings.deinterlace;
  job.ivtc = settings.ivtc;
  job.target_fps = settings.target_fps;
  // An explicit rate wins over the doubling flag, so a job never carries both.
  job.target_twice_source = settings.target_twice_source && !settings.target_fps;
  job.resume = settings.resume;
  job.segment_frames = settings.segment_frames;
  job.reuse_held_pictures = settings.reuse_held_pictures;
  return job;
}

// The values are positional and must follow the field order of RenderProfile; two neighbouring
// texts swapped would still compile.
const RenderProfile kPreviewProfile{
    "kestrova_preview_",
    "Operation cancelled by user",
    5.0,
    12,
    MonitorSettings{15.0, 70.0, std::nullopt, 0.5},
    MonitorSettings{15.0, 75.0, 90.0, 0.5},
    5,
    92.0,
    30.0,
    1,
    "12M",
    "Failed to extract video frames",
    "AI upscaling process encountered an error",
    "RIFE motion interpolation encountered an error",
    "Failed to encode final enhanced video",
    "Complete!",
    "Complete!",
};

const RenderProfile kFullProfile{
    "kestrova_full_",
    "Upscale cancelled by user",
    2.0,
    15,
    MonitorSettings{10.0, 82.0, std::nullopt, 1.0},
    MonitorSettings{10.0, 82.0, 92.0, 0.5},
    std::nullopt,
    94.0,
    40.0,
    2,
    "16M",
    "Failed to extract all video frames",
    "AI upscaling process failed",
    "RIFE frame interpolation encountered an error",
    "Failed to encode final video",
    "Upscale Complete!",
    "Motion Smoothing Complete!",
};

}  // namespace

core::Status check_target_fps(const std::optional<double>& target_fps) {
  if (!target_fps || (std::isfinite(*target_fps) && *target_fps > 0.0 && *target_fps <= kHighestTargetFps)) {
    return core::ok_status();
  }
  // Only a present rate gets here, so the dereference holds. The 240 in the text must change
  // together with kHighestTargetFps.
  return core::make_error("Invalid target frame rate " + core::format_shortest(*target_fps) +
                          ": choose a rate above 0 and at most 240 frames per second");
}

// Must run before planning: smoothing_target() ignores the flag and would fall back to 60 or 120.
core::Result<RenderJob> resolve_smoothing_target(RenderJob job, double source_fps) {
  if (!job.target_twice_source) return job;
  job.target_fps = media::smoothing_target_fps(media::kTwiceTheSourceTarget, source_fps);
  // Clearing the flag makes a second call return the job unchanged.
  job.target_twice_source = false;
  // Doubling can pass the limit: a 150 fps source would need 300, which is refused.
  if (auto usable = check_target_fps(job.target_fps); !usable) return core::make_error(usable.error());
  return job;
}

core::Result<RenderJob> make_full_render_job(const std::string& source, const std::string& output,
                                             const RenderSettings& settings) {
  auto job = make_job(RenderKind::Full, source, settings);
  if (job) job.value().output = output;
  return job;
}

core::Result<RenderJob> make_preview_job(const std::string& source, double start_sec, const RenderSettings& settings) {
  auto job = make_job(RenderKind::Preview, source, settings);
  if (job) job.value().start_sec = start_sec;
  return job;
}

const RenderProfile& profile_for(RenderKind kind) {
  return kind == RenderKind::Preview ? kPreviewProfile : kFullProfile;
}

}  // namespace kestrova::render
