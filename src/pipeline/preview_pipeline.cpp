/*
 * Makes two short clips from the same start position: the source segment as it is, and the same
 * segment restored by an AI runner. render_preview_clips checks, probes and plans, then
 * run_preview cuts the original clip, extracts the frames, restores them and encodes the second
 * clip. All steps share one PreviewRun and one work directory, which holds the frame folders and
 * both clips. That directory is marked to be kept, so the code deletes by hand what should not
 * stay.
 */
#include "pipeline/preview_pipeline.h"

#include <cmath>

#include "pipeline/ai_runner_step.h"
#include "pipeline/error_tail.h"
#include "pipeline/number_text.h"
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

using core::make_error;
using core::RenderProgress;

constexpr const char* kCancelMessage = "Operation cancelled by user";
// Stands in for the frame count when the folder of extracted frames cannot be listed.
constexpr std::uint32_t kUnlistableFrameCount = 72;

// Upscaling moves the bar from 15% to at most 85% (15 + 70); encoding is then reported at 92%.
const MonitorSettings kUpscalerSettings{15.0, 70.0, std::nullopt, 0.5, std::chrono::milliseconds(0), kCancelMessage};
// Interpolation ends at 90% (15 + 75), which is also the cap, and its folder is polled every 150
// ms.
const MonitorSettings kInterpolatorSettings{15.0, 75.0, 90.0, 0.5, std::chrono::milliseconds(150), kCancelMessage};

// Everything one preview run works with.
struct PreviewRun {
  // The members refer to locals and parameters of render_preview_clips, so a PreviewRun is valid
  // only during that call.
  const RenderRequest& request;
  const core::VideoMetadata& metadata;
  const RenderPlan& plan;
  WorkDirectory& work;
  const ProgressCallback& progress;
  const core::CancelFlag& cancel_flag;

  // Both clips lie beside the frame folders and not inside them, so they survive when run_preview
  // deletes the frames.
  fs::path original_clip() const { return work.path() / "original_3s.mp4"; }
  fs::path enhanced_clip() const { return work.path() / "enhanced_3s.mp4"; }
};

// Takes the same input, start and plan as extract_frames, so that the two clips show the same
// stretch of video.
core::Status cut_source_segment(PreviewRun& run) {
  auto result = run_tool(resolve_ffmpeg_bin().string(),
                         preview_segment_arguments(run.request.input_path, run.request.start_sec, run.plan,
                                                   run.original_clip()));
  if (auto* failed = std::get_if<ToolSpawnFailed>(&result)) return make_error("Failed to spawn ffmpeg: " + failed->error);
  if (auto* failed = std::get_if<ToolWaitFailed>(&result)) return make_error("Failed to wait for ffmpeg: " + failed->error);
  const auto& exited = std::get<ToolExited>(result);
  if (!exited.status.success()) return make_error(with_reason("Failed to extract original 3s segment", exited.error_line));
  return core::ok_status();
}

// Fills the "in" folder, which the runner reads next and whose entries give run_preview its frame
// count.
core::Status extract_frames(PreviewRun& run) {
  auto result = run_tool(resolve_ffmpeg_bin().string(),
                         preview_extraction_arguments(run.request.input_path, run.request.start_sec, run.plan,
                                                      run.work.in()));
  if (auto* failed = std::get_if<ToolSpawnFailed>(&result)) return make_error("Failed to extract frames: " + failed->error);
  if (auto* failed = std::get_if<ToolWaitFailed>(&result)) return make_error(failed->error);
  const auto& exited = std::get<ToolExited>(result);
  if (!exited.status.success()) return make_error(with_reason("Failed to extract video frames", exited.error_line));
  return core::ok_status();
}

// The settings are held by reference, so only the constants above should be passed; the tool
// directory is looked up anew and held by value.
RunnerContext runner_context(PreviewRun& run, const MonitorSettings& settings) {
  return RunnerContext{run.work, find_tool_directory(), run.cancel_flag, run.progress, settings};
}

core::Status interpolate(PreviewRun& run, std::uint32_t extracted) {
  const double rate = run.plan.effective_fps;
  // Interpolation changes the number of frames, so progress is measured against this target and
  // not against the extracted count.
  std::uint32_t target = interpolation_target_count(rate, run.plan.frames_rate, extracted);
  run.progress(RenderProgress{interpolation_stage(rate), 15.0, 0, target, 0.0, 5});
  auto outcome = run_interpolator(runner_context(run, kInterpolatorSettings), target, rate);
  if (auto* failed = std::get_if<ToolSpawnFailed>(&outcome)) return make_error("Failed to spawn RIFE runner: " + failed->error);
  const auto& watched = std::get<MonitorOutcome>(outcome);
  // Cancelling has already deleted the work directory inside the monitor, so this branch has no
  // removal of its own.
  if (auto* cancelled = std::get_if<MonitorCancelled>(&watched)) return make_error(cancelled->message);
  if (auto* failed = std::get_if<MonitorWaitFailed>(&watched)) {
    // The folder is marked to be kept, so it has to be removed explicitly here, with the original
    // clip in it.
    run.work.remove();
    return make_error("Error monitoring RIFE: " + failed->error);
  }
  const auto& exited = std::get<MonitorExited>(watched);
  if (!exited.status.success()) {
    run.work.remove();
    return make_error(with_reason("RIFE motion interpolation encountered an error", exited.error_line));
  }
  return core::ok_status();
}

core::Status upscale(PreviewRun& run, std::uint32_t extracted) {
  // The 5 seconds are a fixed first guess; the monitor's reports replace it with an estimate from
  // the measured speed.
  run.progress(RenderProgress{"Upscaling frames...", 15.0, 0, extracted, 0.0, 5});
  auto outcome = run_upscaler(runner_context(run, kUpscalerSettings), extracted, run.plan.model);
  if (auto* failed = std::get_if<ToolSpawnFailed>(&outcome)) {
    return make_error("Failed to spawn Real-ESRGAN runner: " + failed->error);
  }
  const auto& watched = std::get<MonitorOutcome>(outcome);
  if (auto* cancelled = std::get_if<MonitorCancelled>(&watched)) return make_error(cancelled->message);
  if (auto* failed = std::get_if<MonitorWaitFailed>(&watched)) return make_error(failed->error);
  const auto& exited = std::get<MonitorExited>(watched);
  // The work directory is left in place here, unlike after a failed interpolation.
  if (!exited.status.success()) {
    return make_error(with_reason("AI upscaling process encountered an error", exited.error_line));
  }
  return core::ok_status();
}

// Reads the runner's "out" folder and writes the second clip beside the first; the scale applies
// at this step, after the runner has finished.
core::Status encode_restored_clip(PreviewRun& run) {
  auto result = run_tool(resolve_ffmpeg_bin().string(),
                         preview_encode_arguments(run.plan, run.request.scale, run.work.out(), run.enhanced_clip()));
  if (auto* failed = std::get_if<ToolSpawnFailed>(&result)) return make_error("Failed to spawn encoder: " + failed->error);
  if (auto* failed = std::get_if<ToolWaitFailed>(&result)) return make_error(failed->error);
  const auto& exited = std::get<ToolExited>(result);
  if (!exited.status.success()) return make_error(with_reason("Failed to encode final enhanced video", exited.error_line));
  return core::ok_status();
}

// The size a player shows the restored clip at: the scaled size (or the source's size cut to even
// numbers where the encoder needs it), with the source's pixel shape.
FrameSize restored_size(const RenderPlan& plan) {
  return displayed_size(plan, plan.interpolating ? even_size(plan.scaled) : plan.scaled);
}

core::Result<core::PreviewOutput> run_preview(PreviewRun& run) {
  // The total is an estimate until the frames are counted: a source at 25 frames a second gives 25
  // * 3 = 75.
  run.progress(RenderProgress{"Extracting frames...", 5.0, 0, truncate_to_count(run.metadata.fps * 3.0), 0.0, 12});
  if (auto cut = cut_source_segment(run); !cut) return make_error(cut.error());
  // The tool runs do not see the cancel flag, so it is checked between them. A cancel during the
  // extraction that follows is left to the runner's monitor.
  if (core::is_cancel_requested(run.cancel_flag)) {
    return make_error(abort_for_cancel(nullptr, run.work.path(), kCancelMessage));
  }
  if (auto extracted = extract_frames(run); !extracted) return make_error(extracted.error());

  auto listed = count_dir_entries(run.work.in());
  // An empty folder becomes 1, because the upscaler's monitor divides by this count; a folder that
  // cannot be listed becomes 72.
  std::uint32_t frames = listed ? std::max<std::uint32_t>(*listed, 1) : kUnlistableFrameCount;
  auto restored = run.plan.interpolating ? interpolate(run, frames) : upscale(run, frames);
  if (!restored) return make_error(restored.error());

  std::uint32_t written = count_dir_entries(run.work.out()).value_or(frames);
  // The speed of 30 and the 1 second left are fixed figures, as nothing is measured while
  // encoding.
  run.progress(RenderProgress{"Encoding video...", 92.0, written, written, 30.0, 1});
  if (auto encoded = encode_restored_clip(run); !encoded) return make_error(encoded.error());

  // Only the frame folders go. The work directory itself must stay, since the returned paths point
  // into it.
  remove_tree(run.work.in());
  remove_tree(run.work.out());
  run.progress(RenderProgress{"Complete!", 100.0, written, written, 0.0, 0});
  FrameSize size = restored_size(run.plan);
  // The 3.0 is the nominal length, not one measured from the clips. The size is the one shown by a
  // player, which can differ from the stored size when pixels are not square.
  return core::PreviewOutput{run.original_clip().string(), run.enhanced_clip().string(), 3.0, size.width, size.height};
}

}  // namespace

core::Result<core::PreviewOutput> render_preview_clips(const std::string& input_path, double start_sec,
                                                         std::uint32_t scale, bool deinterlace,
                                                         const std::optional<std::string>& preset,
                                                         std::optional<double> target_fps,
                                                         const ProgressCallback& progress,
                                                         const core::CancelFlag& cancel_flag) {
  // The output path is empty because a preview's clips always go into the work directory.
  RenderRequest request{input_path, "", start_sec, scale, deinterlace, preset, target_fps};
  // Rejects an unusable rate before ffprobe is started and before any folder is created.
  if (auto usable = check_target_fps(target_fps); !usable) return make_error(usable.error());
  auto source = probe_source_media(input_path);
  if (!source) return make_error(source.error());
  RenderPlan plan = plan_render(source.value(), request, RenderKind::Preview);
  auto work = WorkDirectory::create(platform::temp_directory(), "kestrova_preview_");
  if (!work) return make_error(work.error());
  // The clips stay after success, and so does whatever a failed step left: only a cancellation and
  // a failed interpolation remove the folder.
  work.value().keep();
  PreviewRun run{request, source.value().metadata, plan, work.value(), progress, cancel_flag};
  return run_preview(run);
}

}  // namespace kestrova::pipeline
