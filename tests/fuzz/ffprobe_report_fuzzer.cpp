// Fuzz target: ffprobe's JSON report of a video, read as the probe reads it, and everything a render
// derives from it: the record the page shows, the render plan with its colour and stream plans,
// and the command lines of every tool the preview and the full render run, for each preset.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/records.h"
#include "fuzz_check.h"
#include "media/ffprobe_report.h"
#include "media/presets.h"
#include "media/source_media.h"
#include "media/stream_plan.h"
#include "media/video_probe.h"
#include "render/render_job.h"
#include "render/render_plan.h"
#include "render/segment_plan.h"
#include "render/tool_commands.h"

namespace {

namespace media = kestrova::media;
namespace render = kestrova::render;
using render::Arguments;
using render::RenderJob;
using render::RenderKind;
using render::RenderPlan;
using media::SourceMedia;

const std::string kSource = "/videos/holiday clip.avi";
const render::fs::path kWork = "/tmp/kestrova_full_1/segment_000000/in";
const render::fs::path kRestored = "/tmp/kestrova_full_1/segment_000000/out";
const render::fs::path kTools = "/opt/kestrova/binaries";

// A preview and a full render job for each preset, at each scale, with and without deinterlacing,
// with each kind of smoothing target, in one segment and in small ones.
std::vector<RenderJob> render_jobs() {
  std::vector<RenderJob> jobs;
  for (const auto& preset : media::kPresets) {
    for (std::uint32_t scale : {2u, 4u}) {
      render::RenderSettings settings;
      settings.scale = scale;
      settings.deinterlace = scale == 2;
      settings.preset = std::string(preset.id);
      settings.target_fps = preset.interpolates && scale == 4 ? std::optional<double>(24.0) : std::nullopt;
      settings.segment_frames = scale == 2 ? std::optional<std::uint32_t>(7) : std::nullopt;
      jobs.push_back(render::make_preview_job(kSource, 1.5, settings).value());
      jobs.push_back(render::make_full_render_job(kSource, "/videos/out/", settings).value());
    }
  }
  return jobs;
}

// Every tool argument is a word ffmpeg or a runner can take: none is empty.
void check_arguments(const Arguments& args) {
  FUZZ_CHECK(!args.empty());
  for (const std::string& arg : args) FUZZ_CHECK(!arg.empty());
}

// The segments cover the frames once, in order, and the runner is asked for what they need.
void check_segments(const render::SegmentPlan& segments, std::uint32_t frames) {
  std::uint64_t next = 0;
  for (std::uint32_t index = 0; index < 64; ++index) {
    render::Segment segment = render::segment_of(segments, index, frames);
    if (segment.count == 0) break;
    FUZZ_CHECK(segment.first == next);
    FUZZ_CHECK(segment.runner_outputs >= segment.outputs);
    next += segment.count;
    if (segment.last) {
      FUZZ_CHECK(next == frames);
      break;
    }
  }
}

void derive_render(const SourceMedia& media, const RenderJob& job) {
  RenderPlan plan = render::plan_render(media, job);
  bool preview = job.kind == RenderKind::Preview;
  render::SegmentPlan segments =
      preview ? render::plan_single_segment(plan) : render::plan_segments(plan, job.segment_frames);
  FUZZ_CHECK(segments.segment_frames >= 1);
  std::uint32_t frames = render::estimated_frame_count(media.metadata);
  FUZZ_CHECK(frames >= 1);
  check_segments(segments, frames);
  if (preview) {
    check_arguments(render::preview_segment_arguments(kSource, render::preview_cut(job.start_sec, 10.0), plan,
                                                        "/tmp/p/original.mp4"));
  }
  check_arguments(render::frame_extraction_arguments(kSource, plan, preview ? 0 : frames / 2,
                                                       preview ? std::optional(render::preview_cut(job.start_sec, 10.0))
                                                               : std::nullopt));
  render::Segment first = render::segment_of(segments, 0, frames);
  if (plan.interpolating) {
    check_arguments(render::interpolator_arguments(kWork, kRestored, first.runner_outputs, kTools));
  } else {
    check_arguments(render::upscaler_arguments(kWork, kRestored, plan.model, kTools));
  }
  check_arguments(render::piece_encode_arguments(plan, job.scale, segments.encode_fps, kRestored / "%08d.jpg", 1,
                                                   first.outputs, "16M", "/tmp/state/piece_000000.mp4.part"));
  if (!preview) {
    check_arguments(render::assembly_arguments(plan, media::plan_streams(media, 1), "/tmp/state/pieces.ffconcat",
                                                 kSource, "/videos/out/.clip.kestrova-1.part", 10.0));
  }
  (void)render::displayed_size(plan, plan.interpolating ? render::even_size(plan.scaled) : plan.scaled);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<RenderJob> kJobs = render_jobs();
  std::string_view report(reinterpret_cast<const char*>(data), size);

  // What the probe does with ffprobe's output, step by step.
  auto parsed = media::parse_ffprobe_report(report);
  if (!parsed) {
    FUZZ_CHECK(!parsed.error().empty());
    return 0;
  }
  kestrova::core::VideoMetadata file_facts;
  file_facts.name = "holiday clip.avi";
  file_facts.path = kSource;
  file_facts.size = 1'234'567;
  SourceMedia media;
  media::read_stream_facts(report, media);
  media.metadata = media::metadata_from_report(parsed.value(), media.picture, file_facts);
  if (media.picture) media.metadata = media::with_displayed_size(std::move(media.metadata), *media.picture);

  // The record the page reads back.
  std::string record = kestrova::core::to_json_text(kestrova::core::to_json(media.metadata));
  FUZZ_CHECK(kestrova::core::parse_message(record).ok());

  for (const RenderJob& job : kJobs) derive_render(media, job);
  return 0;
}
