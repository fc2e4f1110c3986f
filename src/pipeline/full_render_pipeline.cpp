/*
 * Renders a whole video in one pass: ffmpeg extracts the frames into a temporary work directory,
 * an AI runner restores them, and ffmpeg encodes the result into a pending output that is
 * committed last. render_full_video does the checks and the planning, then bundles its locals into
 * a FullRun that the steps share. The steps must run in this order, since each one reads the
 * folder that the one before it filled. The first step to fail ends the run, and its text becomes
 * the error returned.
 */
#include "pipeline/full_render_pipeline.h"

#include "pipeline/ai_runner_step.h"
#include "pipeline/number_text.h"
#include "pipeline/error_tail.h"
#include "pipeline/output_naming.h"
#include "pipeline/pending_output.h"
#include "pipeline/presets.h"
#include "pipeline/render_monitor.h"
#include "pipeline/render_plan.h"
#include "pipeline/stream_plan.h"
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

constexpr const char* kCancelMessage = "Upscale cancelled by user";

// Restoring fills the bar from 10% to 92% (10 + 82), between extraction at 2% and encoding at 94%.
// The upscaler's monitor wakes on the runner's output, so its poll interval is 0.
const MonitorSettings kUpscalerSettings{10.0, 82.0, std::nullopt, 1.0, std::chrono::milliseconds(0), kCancelMessage};
// The cap of 92 equals 10 + 82. The folder is polled every 200 ms, and no speed is shown for the
// first half second.
const MonitorSettings kInterpolatorSettings{10.0, 82.0, 92.0, 0.5, std::chrono::milliseconds(200), kCancelMessage};

// Everything one full render works with. The work directory is deleted when the run ends, however
// it ends: a failed render must not leave a whole video's frames on disk.
struct FullRun {
  // These are references to locals and parameters of render_full_video, so a FullRun must not
  // outlive that call.
  const RenderRequest& request;
  const core::VideoMetadata& metadata;
  const RenderPlan& plan;
  const StreamPlan& streams;
  PendingOutput& output;
  WorkDirectory& work;
  const ProgressCallback& progress;
  const core::CancelFlag& cancel_flag;
};

// The name carries the frame rate for motion smoothing and the scale for upscaling, so the number
// passed on depends on the plan.
std::string output_path_for(const RenderRequest& request, const RenderPlan& plan) {
  if (plan.interpolating) {
    return compute_output_path(request.input_path, request.output, request.preset,
                               round_to_count(plan.effective_fps));
  }
  return compute_output_path(request.input_path, request.output, request.preset, request.scale);
}

// run_tool gives one of three outcomes: not started, not waited for, or exited. Only an exit with
// a success status counts, and ffmpeg's error line is added to the message otherwise.
core::Status extract_frames(FullRun& run) {
  auto result = run_tool(resolve_ffmpeg_bin().string(),
                         full_extraction_arguments(run.request.input_path, run.plan, run.work.in()));
  if (auto* failed = std::get_if<ToolSpawnFailed>(&result)) return make_error("Failed to extract frames: " + failed->error);
  if (auto* failed = std::get_if<ToolWaitFailed>(&result)) return make_error(failed->error);
  const auto& exited = std::get<ToolExited>(result);
  if (!exited.status.success()) return make_error(with_reason("Failed to extract all video frames", exited.error_line));
  return core::ok_status();
}

// A runner that reports success but wrote fewer (or more) frames than asked would make a video
// that is short or out of step with its sound: that is a failure too.
core::Status check_frames_written(FullRun& run, std::uint32_t expected, const char* failure) {
  // A folder that cannot be listed counts as 0 frames written, so it fails the check instead of
  // passing unnoticed.
  std::uint32_t written = count_dir_entries(run.work.out()).value_or(0);
  if (written == expected) return core::ok_status();
  return make_error(with_reason(failure, "wrote " + std::to_string(written) + " of " + std::to_string(expected) +
                                             " frames"));
}

// The context copies the tool path but refers to the settings, which therefore have to be the
// constants above and not a temporary.
RunnerContext runner_context(FullRun& run, const fs::path& tools, const MonitorSettings& settings) {
  return RunnerContext{run.work, tools, run.cancel_flag, run.progress, settings};
}

core::Status interpolate(FullRun& run, std::uint32_t extracted, const fs::path& tools) {
  const double rate = run.plan.effective_fps;
  // The runner is asked for an exact number of frames, worked out from the new rate, the rate of
  // the extracted frames and their count. The same number is checked after it exits.
  std::uint32_t target = interpolation_target_count(rate, run.plan.frames_rate, extracted);
  // Nothing has been measured yet, so the first time estimate assumes 20 frames a second: 600
  // target frames give 30 seconds.
  run.progress(RenderProgress{interpolation_stage(rate), 10.0, 0, target, 0.0, target / 20});
  auto outcome = run_interpolator(runner_context(run, tools, kInterpolatorSettings), target, rate);
  if (auto* failed = std::get_if<ToolSpawnFailed>(&outcome)) return make_error("Failed to spawn RIFE runner: " + failed->error);
  const auto& watched = std::get<MonitorOutcome>(outcome);
  // The monitor has already killed the runner and deleted the work directory by now; only the
  // message is left to pass on.
  if (auto* cancelled = std::get_if<MonitorCancelled>(&watched)) return make_error(cancelled->message);
  if (auto* failed = std::get_if<MonitorWaitFailed>(&watched)) return make_error("Error monitoring RIFE: " + failed->error);
  const auto& exited = std::get<MonitorExited>(watched);
  if (!exited.status.success()) {
    return make_error(with_reason("RIFE frame interpolation encountered an error", exited.error_line));
  }
  return check_frames_written(run, target, "RIFE frame interpolation encountered an error");
}

core::Status upscale(FullRun& run, std::uint32_t extracted, const fs::path& tools) {
  // The first estimate assumes 2 frames a second, much slower than for interpolation: 600 frames
  // give 300 seconds.
  run.progress(RenderProgress{"Upscaling frames...", 10.0, 0, extracted, 0.0, extracted / 2});
  auto outcome = run_upscaler(runner_context(run, tools, kUpscalerSettings), extracted, run.plan.model);
  if (auto* failed = std::get_if<ToolSpawnFailed>(&outcome)) {
    return make_error("Failed to spawn Real-ESRGAN runner: " + failed->error);
  }
  const auto& watched = std::get<MonitorOutcome>(outcome);
  if (auto* cancelled = std::get_if<MonitorCancelled>(&watched)) return make_error(cancelled->message);
  if (auto* failed = std::get_if<MonitorWaitFailed>(&watched)) return make_error(failed->error);
  const auto& exited = std::get<MonitorExited>(watched);
  if (!exited.status.success()) return make_error(with_reason("AI upscaling process failed", exited.error_line));
  // Upscaling makes one output frame for each input frame, so the expected count is the extracted
  // one.
  return check_frames_written(run, extracted, "AI upscaling process failed");
}

// ffmpeg writes to the pending output's temporary path. commit() is reached only after a
// successful exit, so a broken encode is never committed as the finished file.
core::Status encode(FullRun& run, std::uint32_t frames) {
  auto result = run_tool(resolve_ffmpeg_bin().string(),
                         full_encode_arguments(run.plan, run.request.scale, run.streams, run.work.out(),
                                               run.request.input_path, run.output.temporary(), frames));
  if (auto* failed = std::get_if<ToolSpawnFailed>(&result)) return make_error("Failed to spawn encoder: " + failed->error);
  if (auto* failed = std::get_if<ToolWaitFailed>(&result)) return make_error(failed->error);
  const auto& exited = std::get<ToolExited>(result);
  if (!exited.status.success()) return make_error(with_reason("Failed to encode final video", exited.error_line));
  if (auto committed = run.output.commit(); !committed) {
    return make_error(with_reason("Failed to encode final video", committed.error()));
  }
  return core::ok_status();
}

core::Status run_full(FullRun& run) {
  std::uint32_t estimate = estimated_frame_count(run.metadata);
  run.progress(RenderProgress{"Extracting frames...", 2.0, 0, estimate, 0.0, 15});
  if (auto extracted = extract_frames(run); !extracted) return make_error(extracted.error());
  // run_tool is not given the cancel flag, so a cancel requested during extraction takes effect
  // here. No child is running any more, hence the null pointer.
  if (core::is_cancel_requested(run.cancel_flag)) {
    return make_error(abort_for_cancel(nullptr, run.work.path(), kCancelMessage));
  }

  // The real count replaces the estimate, which stays as the fallback when the folder cannot be
  // listed. The minimum of 1 matters because monitor_upscaler divides by this number: with an
  // empty folder the runner is watched for 1 frame, and check_frames_written then reports "wrote 0
  // of 1".
  std::uint32_t frames = std::max<std::uint32_t>(count_dir_entries(run.work.in()).value_or(estimate), 1);
  fs::path tools = find_tool_directory();
  auto restored = run.plan.interpolating ? interpolate(run, frames, tools) : upscale(run, frames, tools);
  if (!restored) return make_error(restored.error());

  std::uint32_t written = count_dir_entries(run.work.out()).value_or(frames);
  // The speed of 40 and the 2 seconds left are fixed figures, not measurements; encoding reports
  // nothing until it is done.
  run.progress(RenderProgress{"Encoding video...", 94.0, written, written, 40.0, 2});
  if (auto encoded = encode(run, written); !encoded) return make_error(encoded.error());

  // The frames are deleted before 100% is reported, so the disk space is already free when the
  // caller hears of the end.
  run.work.remove();
  const char* finished = run.plan.interpolating ? "Motion Smoothing Complete!" : "Upscale Complete!";
  run.progress(RenderProgress{finished, 100.0, written, written, 0.0, 0});
  return core::ok_status();
}

}  // namespace

core::Result<std::string> render_full_video(const std::string& input_path, const std::string& output_path,
                                                       std::uint32_t scale, bool deinterlace,
                                                       const std::optional<std::string>& preset,
                                                       std::optional<double> target_fps,
                                                       const ProgressCallback& progress,
                                                       const core::CancelFlag& cancel_flag, const NoticeCallback& notice) {
  RenderRequest request{input_path, output_path, 0.0, scale, deinterlace, preset, target_fps};
  // The cheap check of the requested rate comes before the probe, which has to start ffprobe.
  if (auto usable = check_target_fps(target_fps); !usable) return make_error(usable.error());
  auto source = probe_source_media(input_path);
  if (!source) return make_error(source.error());
  RenderPlan plan = plan_render(source.value(), request, RenderKind::Full);
  StreamPlan streams = plan_streams(source.value(), 1);
  const std::string output = output_path_for(request, plan);
  // This has to come before the output is reserved: with the same path for both, the render would
  // replace its own source.
  if (auto distinct = check_output_is_not_source(input_path, output); !distinct) return make_error(distinct.error());
  // Reserving before any frame is extracted lets an output that cannot be written fail at once,
  // not after hours of work.
  auto pending = PendingOutput::reserve(output);
  if (!pending) return make_error(with_reason("Failed to encode final video", "cannot write " + output + ": " + pending.error()));
  auto work = WorkDirectory::create(platform::temp_directory(), "kestrova_full_");
  if (!work) return make_error(work.error());
  // An empty callback is allowed and skipped. Notices are sent only once the output and the work
  // directory are secured, so a render that fails earlier sends none.
  if (notice) {
    for (const auto& text : streams.notices) notice(text);
  }
  FullRun run{request, source.value().metadata, plan, streams, pending.value(), work.value(), progress, cancel_flag};
  if (auto finished = run_full(run); !finished) return make_error(finished.error());
  return output;
}

}  // namespace kestrova::pipeline
