#include "render/render_plan.h"

#include <cmath>

#include "core/number_text.h"
#include "media/film_cadence.h"
#include "media/presets.h"

namespace kestrova::render {
namespace {

constexpr double kFallbackFps = 29.97;
constexpr const char* kDeinterlaceFilter = "bwdif=mode=send_frame:deint=interlaced";
// Film on tape: the fields put back together into the film's frames, the frame that 3:2 pulldown
// repeats dropped (one in five), and the deinterlacer only for frames whose fields match nothing.
constexpr const char* kFilmFilter =
    "fps=30000/1001,fieldmatch=combmatch=full,bwdif=mode=send_frame:deint=interlaced,decimate";


unsigned size_shift(const RenderJob& job, bool interpolating) {
  if (interpolating) return 0;
  return job.scale == 4 ? 2 : 1;
}

// The picture VideoMetadata describes, or one of its size when the report named none.
media::PictureStream picture_of(const media::SourceMedia& source) {
  if (source.picture) return *source.picture;
  media::PictureStream picture;
  picture.width = source.metadata.width;
  picture.height = source.metadata.height;
  return picture;
}

// Frames are always taken at a constant rate, so that the picture lasts as long as the source's:
// a frame that a capture held or dropped (an empty AVI chunk: "show the last picture again") is
// repeated. The rate is the source's own, or its average where its frames are unevenly spaced
// (phones); smoothing towards a rate below the source's takes the frames at the target rate, so
// that the video keeps its length.
std::optional<double> extraction_rate_of(const media::PictureStream& picture, const core::VideoMetadata& metadata,
                                         bool interpolating, double target) {
  if (interpolating && metadata.fps > 0.0 && target < metadata.fps * (1.0 - 1e-9)) return target;
  if (media::has_variable_frame_rate(picture) && metadata.fps > 0.0) return metadata.fps;
  if (picture.base_rate && *picture.base_rate > 0.0 && std::isfinite(*picture.base_rate)) return *picture.base_rate;
  if (metadata.fps > 0.0) return metadata.fps;
  return std::nullopt;
}

double picture_delay_of(const media::SourceMedia& source) {
  if (!source.picture || !source.picture->start_time || !source.container_start) return 0.0;
  double delay = *source.picture->start_time - *source.container_start;
  return delay > 1e-3 ? delay : 0.0;
}

}  // namespace

double smoothing_target(const RenderJob& job) { return job.target_fps.value_or(job.scale == 4 ? 120.0 : 60.0); }

RenderPlan plan_render(const media::SourceMedia& source, const RenderJob& job, bool film) {
  const core::VideoMetadata& metadata = source.metadata;
  media::PictureStream picture = picture_of(source);
  RenderPlan plan;
  plan.interpolating = job.interpolates();
  plan.source = FrameSize{media::upright_width(picture), media::upright_height(picture)};
  unsigned shift = size_shift(job, plan.interpolating);
  plan.scaled = FrameSize{plan.source.width << shift, plan.source.height << shift};
  plan.sample_aspect = media::upright_sample_aspect(picture);
  if (!plan.interpolating) plan.model = std::string(job.preset->model);
  plan.film = film;
  plan.filter = film ? kFilmFilter : job.deinterlace ? kDeinterlaceFilter : "null";
  const double target = smoothing_target(job);
  plan.extraction_rate =
      film ? std::optional(media::kFilmRate) : extraction_rate_of(picture, metadata, plan.interpolating, target);
  plan.frames_rate = plan.extraction_rate.value_or(metadata.fps);
  // Restored frames are encoded at the rate they were taken at; smoothed ones at the target.
  plan.effective_fps = plan.interpolating ? target : (plan.frames_rate > 0.0 ? plan.frames_rate : kFallbackFps);
  plan.picture_stream = picture.index;
  plan.picture_delay = picture_delay_of(source);
  plan.colours = media::plan_colours(picture);
  return plan;
}

std::uint32_t interpolation_target_count(double effective_fps, double frames_rate, std::uint32_t extracted) {
  std::uint64_t count = 0;
  double ratio = effective_fps / frames_rate;
  if (std::fabs(effective_fps - 2.0 * frames_rate) < 1.0 || !(frames_rate > 0.0) || !std::isfinite(ratio)) {
    // Without a usable source rate there is no ratio to honour: ask for twice the frames.
    count = std::uint64_t{extracted} * 2;
  } else {
    count = core::round_to_count(ratio * extracted);
  }
  std::uint64_t at_least = std::uint64_t{extracted} + 1;
  if (count < at_least) count = at_least;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 0xFFFFFFFFu));
}

std::string frame_rate_argument(double rate) {
  std::string two_decimals = core::format_two_decimals(rate);
  auto reread = core::parse_decimal(two_decimals);
  if (reread && *reread == rate) return two_decimals;
  return core::format_shortest(rate);
}

FrameSize even_size(FrameSize size) { return FrameSize{size.width & ~1u, size.height & ~1u}; }

FrameSize displayed_size(const RenderPlan& plan, FrameSize size) {
  return FrameSize{media::displayed_width(size.width, plan.sample_aspect), size.height};
}

std::uint32_t estimated_frame_count(const core::VideoMetadata& metadata) {
  return core::truncate_to_count(std::fmax(metadata.duration * metadata.fps, 1.0));
}

std::uint32_t estimated_frame_count(const core::VideoMetadata& metadata, const RenderPlan& plan) {
  if (!plan.film) return estimated_frame_count(metadata);
  return core::truncate_to_count(std::fmax(metadata.duration * plan.frames_rate, 1.0));
}

bool gives_film_frames(const RenderJob& job, const media::SourceMedia& source, const std::string& ffmpeg) {
  if (!job.deinterlace || !job.ivtc) return false;
  // Smoothing towards a rate below the film's takes its frames at that rate, as before.
  if (job.interpolates() && smoothing_target(job) < media::kFilmRate) return false;
  return media::is_film_on_tape(ffmpeg, job.source, source);
}

}  // namespace kestrova::render
