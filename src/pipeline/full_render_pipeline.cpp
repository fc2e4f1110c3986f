#include "pipeline/full_render_pipeline.h"

#include "pipeline/ai_runner_step.h"
#include "pipeline/number_text.h"
#include "pipeline/output_naming.h"
#include "pipeline/preset_models.h"
#include "pipeline/render_monitor.h"
#include "pipeline/render_plan.h"
#include "pipeline/tool_commands.h"
#include "pipeline/tool_location.h"
#include "pipeline/tool_run.h"
#include "pipeline/video_probe.h"
#include "pipeline/work_directory.h"
#include "platform/platform.h"

namespace kestrova::pipeline {
namespace {

using lib::make_error;
using lib::RenderProgress;

constexpr const char* kCancelMessage = "Upscale cancelled by user";

const MonitorSettings kUpscalerSettings{10.0, 82.0, std::nullopt, 1.0, std::chrono::milliseconds(0), kCancelMessage};
const MonitorSettings kInterpolatorSettings{10.0, 82.0, 92.0, 0.5, std::chrono::milliseconds(200), kCancelMessage};

// Everything one full render works with. The work directory is deleted when the run ends, however
// it ends: a failed render must not leave a whole video's frames on disk.
struct FullRun {
  const RenderRequest& request;
  const lib::VideoMetadata& metadata;
  const RenderPlan& plan;
  const std::string& output;
  WorkDirectory& work;
  const ProgressCallback& progress;
  const lib::CancelFlag& cancel_flag;

  FrameSize source_size() const { return {metadata.width, metadata.height}; }
};

std::string output_path_for(const RenderRequest& request, const RenderPlan& plan) {
  if (plan.interpolating) {
    return compute_output_path(request.input_path, request.output, std::string(kPresetMotion),
                               round_to_count(plan.effective_fps));
  }
  return compute_output_path(request.input_path, request.output, request.preset, request.scale);
}

lib::Status extract_frames(FullRun& run) {
  auto result = run_tool(resolve_ffmpeg_bin().string(),
                         full_extraction_arguments(run.request.input_path, run.plan, run.work.in()));
  if (auto* failed = std::get_if<ToolSpawnFailed>(&result)) return make_error("Failed to extract frames: " + failed->error);
  if (auto* failed = std::get_if<ToolWaitFailed>(&result)) return make_error(failed->error);
  if (!std::get<ToolExited>(result).status.success()) return make_error("Failed to extract all video frames");
  return lib::ok_status();
}

RunnerContext runner_context(FullRun& run, const fs::path& tools, const MonitorSettings& settings) {
  return RunnerContext{run.work, tools, run.cancel_flag, run.progress, settings};
}

lib::Status interpolate(FullRun& run, std::uint32_t extracted, const fs::path& tools) {
  const double rate = run.plan.effective_fps;
  std::uint32_t target = interpolation_target_count(rate, run.metadata.fps, extracted);
  run.progress(RenderProgress{interpolation_stage(rate), 10.0, 0, target, 0.0, target / 20});
  auto outcome = run_interpolator(runner_context(run, tools, kInterpolatorSettings), target, rate);
  if (auto* failed = std::get_if<ToolSpawnFailed>(&outcome)) return make_error("Failed to spawn RIFE runner: " + failed->error);
  const auto& watched = std::get<MonitorOutcome>(outcome);
  if (auto* cancelled = std::get_if<MonitorCancelled>(&watched)) return make_error(cancelled->message);
  if (auto* failed = std::get_if<MonitorWaitFailed>(&watched)) return make_error("Error monitoring RIFE: " + failed->error);
  if (!std::get<MonitorExited>(watched).status.success()) {
    return make_error("RIFE frame interpolation encountered an error");
  }
  return lib::ok_status();
}

lib::Status upscale(FullRun& run, std::uint32_t extracted, const fs::path& tools) {
  run.progress(RenderProgress{"Upscaling frames...", 10.0, 0, extracted, 0.0, extracted / 2});
  auto outcome = run_upscaler(runner_context(run, tools, kUpscalerSettings), extracted, run.plan.model);
  if (auto* failed = std::get_if<ToolSpawnFailed>(&outcome)) {
    return make_error("Failed to spawn Real-ESRGAN runner: " + failed->error);
  }
  const auto& watched = std::get<MonitorOutcome>(outcome);
  if (auto* cancelled = std::get_if<MonitorCancelled>(&watched)) return make_error(cancelled->message);
  if (auto* failed = std::get_if<MonitorWaitFailed>(&watched)) return make_error(failed->error);
  if (!std::get<MonitorExited>(watched).status.success()) return make_error("AI upscaling process failed");
  return lib::ok_status();
}

lib::Status encode(FullRun& run, std::uint32_t frames) {
  auto result = run_tool(resolve_ffmpeg_bin().string(),
                         full_encode_arguments(run.plan, run.request.scale, run.source_size(), run.work.out(),
                                               run.request.input_path, run.output, frames));
  if (auto* failed = std::get_if<ToolSpawnFailed>(&result)) return make_error("Failed to spawn encoder: " + failed->error);
  if (auto* failed = std::get_if<ToolWaitFailed>(&result)) return make_error(failed->error);
  if (!std::get<ToolExited>(result).status.success()) return make_error("Failed to encode final video");
  return lib::ok_status();
}

lib::Result<std::string> run_full(FullRun& run) {
  std::uint32_t estimate = estimated_frame_count(run.metadata);
  run.progress(RenderProgress{"Extracting frames...", 2.0, 0, estimate, 0.0, 15});
  if (auto extracted = extract_frames(run); !extracted) return make_error(extracted.error());
  if (lib::is_cancel_requested(run.cancel_flag)) {
    return make_error(abort_for_cancel(nullptr, run.work.path(), kCancelMessage));
  }

  std::uint32_t frames = std::max<std::uint32_t>(count_dir_entries(run.work.in()).value_or(estimate), 1);
  fs::path tools = get_binary_path();
  auto restored = run.plan.interpolating ? interpolate(run, frames, tools) : upscale(run, frames, tools);
  if (!restored) return make_error(restored.error());

  std::uint32_t written = count_dir_entries(run.work.out()).value_or(frames);
  run.progress(RenderProgress{"Encoding video...", 94.0, written, written, 40.0, 2});
  if (auto encoded = encode(run, written); !encoded) return make_error(encoded.error());

  run.work.remove();
  const char* finished = run.plan.interpolating ? "Motion Smoothing Complete!" : "Upscale Complete!";
  run.progress(RenderProgress{finished, 100.0, written, written, 0.0, 0});
  return run.output;
}

}  // namespace

lib::Result<std::string> execute_full_upscale_pipeline(const std::string& input_path, const std::string& output_path,
                                                       std::uint32_t scale, bool deinterlace,
                                                       const std::optional<std::string>& preset,
                                                       std::optional<double> target_fps,
                                                       const ProgressCallback& progress,
                                                       const lib::CancelFlag& cancel_flag) {
  RenderRequest request{input_path, output_path, 0.0, scale, deinterlace, preset, target_fps};
  auto metadata = probe_video_file(input_path);
  if (!metadata) return make_error(metadata.error());
  RenderPlan plan = plan_render(metadata.value(), request, RenderKind::Full);
  const std::string output = output_path_for(request, plan);
  auto work = WorkDirectory::create(platform::temp_directory(), "kestrova_full_");
  if (!work) return make_error(work.error());
  FullRun run{request, metadata.value(), plan, output, work.value(), progress, cancel_flag};
  return run_full(run);
}

}  // namespace kestrova::pipeline
