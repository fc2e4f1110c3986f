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
#include "pipeline/ffprobe_report.h"
#include "pipeline/presets.h"
#include "pipeline/render_plan.h"
#include "pipeline/source_media.h"
#include "pipeline/stream_plan.h"
#include "pipeline/tool_commands.h"
#include "pipeline/video_probe.h"

namespace {

namespace pipeline = kestrova::pipeline;
using pipeline::Arguments;
using pipeline::RenderKind;
using pipeline::RenderPlan;
using pipeline::RenderRequest;
using pipeline::SourceMedia;

const std::string kSource = "/videos/holiday clip.avi";
const pipeline::fs::path kWork = "/tmp/kestrova_full_1/in";
const pipeline::fs::path kRestored = "/tmp/kestrova_full_1/out";
const pipeline::fs::path kTools = "/opt/kestrova/binaries";

// A render request for each preset, at each scale, with and without deinterlacing, and with each
// kind of smoothing target.
std::vector<RenderRequest> render_requests() {
  std::vector<RenderRequest> requests;
  for (const auto& preset : pipeline::kPresets) {
    for (std::uint32_t scale : {2u, 4u}) {
      std::optional<double> target = preset.interpolates && scale == 4 ? std::optional<double>(24.0) : std::nullopt;
      requests.push_back(RenderRequest{kSource, "/videos/out/", 1.5, scale, scale == 2, std::string(preset.id), target});
    }
  }
  return requests;
}

// Every tool argument is a word ffmpeg or a runner can take: none is empty.
void check_arguments(const Arguments& args) {
  FUZZ_CHECK(!args.empty());
  for (const std::string& arg : args) FUZZ_CHECK(!arg.empty());
}

void derive_preview(const SourceMedia& media, const RenderRequest& request) {
  RenderPlan plan = pipeline::plan_render(media, request, RenderKind::Preview);
  check_arguments(pipeline::preview_segment_arguments(kSource, request.start_sec, plan, "/tmp/p/original.mp4"));
  check_arguments(pipeline::preview_extraction_arguments(kSource, request.start_sec, plan, kWork));
  check_arguments(pipeline::preview_encode_arguments(plan, request.scale, kRestored, "/tmp/p/enhanced.mp4"));
  (void)pipeline::displayed_size(plan, plan.interpolating ? pipeline::even_size(plan.scaled) : plan.scaled);
}

void derive_full_render(const SourceMedia& media, const RenderRequest& request) {
  RenderPlan plan = pipeline::plan_render(media, request, RenderKind::Full);
  pipeline::StreamPlan streams = pipeline::plan_streams(media, 1);
  std::uint32_t frames = pipeline::estimated_frame_count(media.metadata);
  FUZZ_CHECK(frames >= 1);
  check_arguments(pipeline::full_extraction_arguments(kSource, plan, kWork));
  if (plan.interpolating) {
    std::uint32_t target = pipeline::interpolation_target_count(plan.effective_fps, plan.frames_rate, frames);
    FUZZ_CHECK(target > frames || frames == UINT32_MAX);
    check_arguments(pipeline::interpolator_arguments(kWork, kRestored, target, kTools));
  } else {
    check_arguments(pipeline::upscaler_arguments(kWork, kRestored, plan.model, kTools));
  }
  check_arguments(pipeline::full_encode_arguments(plan, request.scale, streams, kRestored, kSource,
                                                  "/videos/out/.clip.kestrova-partial.mp4", frames));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<RenderRequest> kRequests = render_requests();
  std::string_view report(reinterpret_cast<const char*>(data), size);

  // What the probe does with ffprobe's output, step by step.
  auto parsed = pipeline::parse_ffprobe_report(report);
  if (!parsed) {
    FUZZ_CHECK(!parsed.error().empty());
    return 0;
  }
  kestrova::core::VideoMetadata file_facts;
  file_facts.name = "holiday clip.avi";
  file_facts.path = kSource;
  file_facts.size = 1'234'567;
  SourceMedia media;
  media.metadata = pipeline::metadata_from_report(parsed.value(), file_facts);
  pipeline::read_stream_facts(report, media);
  if (media.picture) media.metadata = pipeline::with_displayed_size(std::move(media.metadata), *media.picture);

  // The record the page reads back.
  std::string record = kestrova::core::to_json_text(kestrova::core::to_json(media.metadata));
  FUZZ_CHECK(kestrova::core::parse_message(record).ok());

  for (const RenderRequest& request : kRequests) {
    derive_preview(media, request);
    derive_full_render(media, request);
  }
  return 0;
}
