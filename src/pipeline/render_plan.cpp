/*
 * Resolves a probed video and a render request into the values a render works from. plan_render
 * settles first whether the preset interpolates, because the frame rate, size, frame names and
 * model all depend on it. The later functions turn rates and sizes into frame counts and ffmpeg
 * text, and keep no state.
 */
#include "pipeline/render_plan.h"

#include <cmath>

#include "pipeline/number_text.h"
#include "pipeline/preset_models.h"

namespace kestrova::pipeline {
namespace {

constexpr double kFallbackFps = 29.97;
// send_frame gives one frame for each input frame and deint=interlaced touches only frames flagged
// as interlaced, so the frame count stays the same.
constexpr const char* kDeinterlaceFilter = "bwdif=mode=send_frame:deint=interlaced";

double effective_rate(const lib::VideoMetadata& metadata, const RenderRequest& request, bool interpolating) {
  if (interpolating) return request.target_fps.value_or(request.scale == 4 ? 120.0 : 60.0);
  return metadata.fps > 0.0 ? metadata.fps : kFallbackFps;
}

unsigned size_shift(const RenderRequest& request, bool interpolating) {
  if (interpolating) return 0;
  return request.scale == 4 ? 2 : 1;
}

}  // namespace

RenderPlan plan_render(const lib::VideoMetadata& metadata, const RenderRequest& request, RenderKind kind) {
  RenderPlan plan;
  plan.interpolating = is_interpolation_preset(request.preset);
  plan.effective_fps = effective_rate(metadata, request, plan.interpolating);
  unsigned shift = size_shift(request, plan.interpolating);
  plan.scaled = FrameSize{metadata.width << shift, metadata.height << shift};
  if (plan.interpolating) {
    plan.frame_pattern = "%08d.jpg";
  } else {
    plan.frame_pattern = kind == RenderKind::Preview ? "frame_%04d.jpg" : "frame_%06d.jpg";
    plan.model = std::string(resolve_model_for_preset(request.preset));
  }
  plan.filter = request.deinterlace ? kDeinterlaceFilter : "null";
  return plan;
}

std::uint32_t interpolation_target_count(double effective_fps, double source_fps, std::uint32_t extracted) {
  std::uint64_t count = 0;
  double ratio = effective_fps / source_fps;
  // A target within 1 fps of double counts as exactly double: 29.97 to 60 differs by 0.06, so 100
  // frames give 200, while 24 to 60 takes the ratio and gives 250.
  if (std::fabs(effective_fps - 2.0 * source_fps) < 1.0 || !(source_fps > 0.0) || !std::isfinite(ratio)) {
    // Without a usable source rate there is no ratio to honour: ask for twice the frames.
    count = std::uint64_t{extracted} * 2;
  } else {
    count = round_to_count(ratio * extracted);
  }
  // A lower target rate still asks for more frames than went in: 60 to 30 fps on 100 frames
  // computes 50, which is raised to 101.
  std::uint64_t at_least = std::uint64_t{extracted} + 1;
  if (count < at_least) count = at_least;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 0xFFFFFFFFu));
}

std::string frame_rate_argument(double effective_fps) {
  std::string two_decimals = format_two_decimals(effective_fps);
  auto reread = parse_decimal(two_decimals);
  if (reread && *reread == effective_fps) return two_decimals;
  return format_shortest(effective_fps);
}

FrameSize even_size(FrameSize size) { return FrameSize{size.width & ~1u, size.height & ~1u}; }

std::uint32_t estimated_frame_count(const lib::VideoMetadata& metadata) {
  // fmax passes over a NaN product, so the result is then 1; 10.5 seconds at 29.97 is 314.685 and
  // gives 314.
  return truncate_to_count(std::fmax(metadata.duration * metadata.fps, 1.0));
}

}  // namespace kestrova::pipeline
