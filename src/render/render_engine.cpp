#include "render/render_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "core/number_text.h"
#include "media/jpeg_stream.h"
#include "media/media_lengths.h"
#include "media/output_naming.h"
#include "media/stream_plan.h"
#include "media/tool_location.h"
#include "media/tool_run.h"
#include "media/video_probe.h"
#include "platform/file_system.h"
#include "platform/os_error.h"
#include "platform/platform.h"
#include "platform/stream_read.h"
#include "render/frame_feed.h"
#include "render/held_frames.h"
#include "render/leftovers.h"
#include "render/pending_output.h"
#include "render/piece_join.h"
#include "render/piece_sink.h"
#include "render/render_monitor.h"
#include "render/render_plan.h"
#include "render/render_progress_reporter.h"
#include "render/render_state.h"
#include "render/segment_pipeline.h"
#include "render/segment_plan.h"
#include "render/tool_commands.h"
#include "render/work_directory.h"

namespace kestrova::render {
namespace {

using core::make_error;

// --- The full render -------------------------------------------------------------------------

// Earlier pieces whose file does not hold the frames the state says (torn by a power loss, emptied,
// truncated) are deleted, so that this run restores their segments again.
void drop_damaged_pieces(RenderState& state, const RenderStateStore& store, const RenderProfile& profile,
                         const NoticeCallback& notice) {
  std::vector<FinishedPiece> damaged;
  for (const auto& piece : state.pieces) {
    if (!check_piece_frames(store.piece_path(piece.index), piece.index, piece.outputs, profile))
      damaged.push_back(piece);
  }
  for (const auto& piece : damaged) {
    state.remove(piece.index);
    std::error_code ignored;
    fs::remove(store.piece_path(piece.index), ignored);
    if (notice) notice("The finished " + segment_text(piece.index) + " is damaged and is restored again");
  }
  if (!damaged.empty()) (void)store.save(state);
}

// The render's state: picked up from an earlier run of the same render, or begun afresh. Where the
// cache folder cannot be written, the render keeps its pieces in its work folder instead and says
// that it cannot resume.
core::Result<RenderStateStore> open_state(const RenderJob& job, const RenderPlan& plan, const SegmentPlan& segments,
                                          const WorkDirectory& work, RenderState& state, const NoticeCallback& notice) {
  const RenderProfile& profile = profile_for(RenderKind::Full);
  fs::path renders = renders_folder();
  remove_stale_states(renders, std::chrono::system_clock::now());
  auto key = local_render_key(job, plan.film);
  if (!key) return make_error("File does not exist: " + job.source);
  auto store = RenderStateStore::open(renders, *key);
  if (!store && store.error().starts_with(kRenderBusyText)) return store;
  if (!store) {
    if (notice) {
      notice("Cannot keep this render's progress in " + renders.string() + ": " + store.error() +
             ". It renders without resume: if it stops, it starts afresh next time");
    }
    store = RenderStateStore::open(work.path(), *key);
    if (!store) return store;
  }
  auto earlier = job.resume ? store.value().load() : std::nullopt;
  if (earlier && earlier->segment_frames == segments.segment_frames && !earlier->pieces.empty()) {
    state = std::move(*earlier);
    drop_damaged_pieces(state, store.value(), profile, notice);
  }
  if (!state.pieces.empty()) {
    if (notice) {
      notice("Resuming from segment " + std::to_string(state.first_missing_segment() + 1) + " (" +
             std::to_string(state.frames_done()) + " frames already restored)");
    }
    return store;
  }
  store.value().clear();
  state = RenderState{*key, segments.segment_frames, {}};
  // Saved at once, so that a render in progress is never taken for a stale one.
  if (auto saved = store.value().save(state); !saved) return make_error(saved.error());
  return store;
}

core::Status assemble(const RenderRun& run, const RenderStateStore& store, const RenderState& state,
                      const media::StreamPlan& streams, const PendingOutput& output) {
  std::vector<std::pair<fs::path, std::uint32_t>> pieces;
  for (const auto& piece : state.pieces) pieces.emplace_back(store.piece_path(piece.index), piece.outputs);
  PieceJoin join{run.job, run.plan, streams, run.segments.encode_fps, run.ffmpeg, run.callbacks.cancel, run.profile};
  return join_pieces(join, pieces, store.folder() / "pieces.ffconcat", output);
}

// A full render that did not finish. The user's cancel discards its work; any other stop keeps
// the finished segments and says how many; a failure keeps them too and says why.
core::Result<std::string> unfinished(const RenderRun& run, RenderStateStore& store, const RenderState& state,
                                     const std::string& error, std::uint32_t total_frames) {
  switch (core::stop_request(run.callbacks.cancel)) {
    case core::StopRequest::Discard:
      store.remove();
      return make_error(run.profile.cancel_message);
    case core::StopRequest::KeepWork: {
      bool resumable = store.folder().parent_path() != run.work.path();
      std::uint32_t frames = total_frames ? total_frames : estimated_frame_count(run.source.metadata, run.plan);
      auto kept = resumable ? static_cast<std::uint32_t>(state.pieces.size()) : 0u;
      return make_error(stopped_text(kept, std::max(segment_count(run.segments, frames), kept)));
    }
    case core::StopRequest::None:
      break;
  }
  return make_error(error);
}

// "388 of 1200 frames held the picture of the frame before: ...". Nothing when none did.
void tell_reused_frames(std::uint32_t reused, std::uint32_t frames, const NoticeCallback& notice) {
  if (reused == 0 || !notice) return;
  notice(std::to_string(reused) + " of " + std::to_string(frames) +
         " frames held the picture of the frame before: each such picture was restored once");
}

std::string seconds_text(double seconds) { return core::format_two_decimals(seconds) + " s"; }

// Where the joined output differs from what the render made and from its source; empty when it
// does not. Picture and sound must each last as long as the source's, within a frame.
std::string length_problem(const RenderRun& run, const media::MediaLengths& lengths, std::uint32_t outputs) {
  if (lengths.pictures != outputs) {
    return "holds " + std::to_string(lengths.pictures) + " of " + std::to_string(outputs) + " frames";
  }
  const double frame = 1.0 / std::max(std::min(run.segments.encode_fps, run.plan.frames_rate), 1.0);
  const double tolerance = frame + 0.005;
  const double picture = outputs / run.segments.encode_fps;
  if (lengths.picture_seconds) {
    if (std::fabs(*lengths.picture_seconds - picture) > tolerance) {
      return "has a picture of " + seconds_text(*lengths.picture_seconds) + " instead of " + seconds_text(picture);
    }
    const auto& source_picture = run.source.picture;
    if (run.source.indexed_durations && source_picture && source_picture->duration &&
        std::fabs(*source_picture->duration - picture) > tolerance) {
      return "has a picture of " + seconds_text(picture) + " where the source's lasts " +
             seconds_text(*source_picture->duration);
    }
  }
  // The sound is cut where the picture ends (it may start before the picture, by picture_delay).
  const auto& sources = run.source.audio;
  for (std::size_t i = 0; i < lengths.sound_seconds.size() && i < sources.size(); ++i) {
    if (!run.source.indexed_durations || !sources[i].duration) continue;
    double expected = std::min(*sources[i].duration, run.plan.picture_delay + picture);
    if (std::fabs(lengths.sound_seconds[i] - expected) > tolerance + 0.05) {
      return "has sound of " + seconds_text(lengths.sound_seconds[i]) + " instead of " + seconds_text(expected);
    }
  }
  return {};
}

// The joined output, before it replaces anything. When it is wrong, the pieces are looked at
// again: a damaged one is deleted, so that the next run restores its segment.
core::Status check_output(const RenderRun& run, const RenderStateStore& store, RenderState& state,
                          const fs::path& output, std::uint32_t outputs) {
  auto lengths = media::measure_media(output);
  std::string problem = lengths ? length_problem(run, lengths.value(), outputs) : "cannot be read: " + lengths.error();
  if (problem.empty()) return core::ok_status();
  std::vector<std::uint32_t> damaged;
  for (const auto& piece : state.pieces) {
    if (!check_piece_frames(store.piece_path(piece.index), piece.index, piece.outputs, run.profile)) {
      damaged.push_back(piece.index);
    }
  }
  std::string segments;
  for (std::uint32_t index : damaged) {
    state.remove(index);
    std::error_code ignored;
    fs::remove(store.piece_path(index), ignored);
    segments += (segments.empty() ? "" : ", ") + segment_text(index);
  }
  if (!damaged.empty()) {
    (void)store.save(state);
    problem += "; " + segments + (damaged.size() == 1 ? " is" : " are") + " damaged: render again to restore " +
               (damaged.size() == 1 ? "it" : "them");
  }
  return make_error(media::with_reason(run.profile.encode_failed, "the joined video " + problem));
}

}  // namespace

std::string planned_output_path(const RenderJob& job) {
  std::uint32_t number = job.interpolates() ? core::round_to_count(smoothing_target(job)) : job.scale;
  return media::compute_output_path(job.source, job.output, job.preset_name, number);
}

core::Result<std::string> render_full(const RenderJob& asked, const RenderCallbacks& callbacks) {
  const RenderProfile& profile = profile_for(RenderKind::Full);
  auto source = media::probe_source_media(asked.source);
  if (!source) return make_error(source.error());
  auto resolved = resolve_smoothing_target(asked, source.value().metadata.fps);
  if (!resolved) return make_error(resolved.error());
  const RenderJob& job = resolved.value();
  const std::string ffmpeg = media::resolve_ffmpeg_bin().string();
  RenderPlan plan = plan_render(source.value(), job, gives_film_frames(job, source.value(), ffmpeg));
  SegmentPlan segments = plan_segments(plan, job.segment_frames);
  media::StreamPlan streams = media::plan_streams(source.value(), 1);
  const std::string output = planned_output_path(job);
  if (auto distinct = check_output_is_not_source(job.source, output); !distinct) return make_error(distinct.error());
  remove_leftovers(platform::temp_directory(), fs::path(output).parent_path());
  auto pending = PendingOutput::reserve(output);
  if (!pending) {
    return make_error(media::with_reason(profile.encode_failed, "cannot write " + output + ": " + pending.error()));
  }
  auto work = WorkDirectory::create(platform::temp_directory(), profile.work_prefix);
  if (!work) return make_error(work.error());
  RenderState state;
  auto store = open_state(job, plan, segments, work.value(), state, callbacks.notice);
  if (!store) return make_error(store.error());
  if (callbacks.notice) {
    if (plan.film) callbacks.notice(kFilmNotice);
    for (const auto& text : streams.notices) callbacks.notice(text);
  }

  RenderProgressReporter reporter(callbacks.progress, profile, plan.interpolating, segments.encode_fps);
  reporter.extracting(estimated_frame_count(source.value().metadata, plan));
  RenderRun run{.job = job,
                .profile = profile,
                .source = source.value(),
                .plan = plan,
                .segments = segments,
                .callbacks = callbacks,
                .work = work.value(),
                .tools = media::find_tool_directory(),
                .ffmpeg = ffmpeg,
                .reporter = reporter,
                .outputs_before = state.outputs_done()};
  std::uint32_t outputs = state.outputs_done();
  std::uint32_t total_frames = state.complete() ? state.frames_done() : 0;
  if (!state.complete()) {
    auto feed = start_live_feed(run, state.first_missing_frame(), std::nullopt);
    if (!feed) return unfinished(run, store.value(), state, feed.error(), total_frames);
    ResumablePieces pieces(store.value(), state, profile);
    SegmentPipeline segments_run(run, *feed.value(), pieces);
    auto restored = segments_run.run();
    total_frames = segments_run.total_frames();
    if (!restored) return unfinished(run, store.value(), state, restored.error(), total_frames);
    outputs = segments_run.total_outputs();
    tell_reused_frames(segments_run.reused_frames(), outputs - run.outputs_before, callbacks.notice);
  }
  reporter.encoding(outputs);
  if (auto assembled = assemble(run, store.value(), state, streams, pending.value()); !assembled) {
    return unfinished(run, store.value(), state, assembled.error(), total_frames);
  }
  if (auto checked = check_output(run, store.value(), state, pending.value().temporary(), outputs); !checked) {
    return make_error(checked.error());
  }
  if (auto committed = pending.value().commit(); !committed) {
    return make_error(media::with_reason(profile.encode_failed, committed.error()));
  }
  store.value().remove();
  reporter.complete(outputs);
  return output;
}

// --- A segment restored apart ------------------------------------------------------------------

core::Status render_segment_apart(const SegmentApart& apart, FrameFeed& feed, PieceSink& pieces,
                                  const RenderCallbacks& callbacks) {
  const RenderProfile& profile = profile_for(RenderKind::Full);
  RenderProgressReporter reporter(callbacks.progress, profile, apart.plan.interpolating, apart.segments.encode_fps);
  RenderRun run{.job = apart.job,
                .profile = profile,
                .source = apart.source,
                .plan = apart.plan,
                .segments = apart.segments,
                .callbacks = callbacks,
                .work = apart.work,
                .tools = media::find_tool_directory(),
                .ffmpeg = media::resolve_ffmpeg_bin().string(),
                .reporter = reporter};
  return SegmentPipeline(run, feed, pieces).run();
}

// --- The preview -------------------------------------------------------------------------------

namespace {

// How far before the wanted moment a preview opens the source: more than the keyframe interval of
// nearly every file, so that decoding starts at a real keyframe even where the file's index lies.
constexpr double kPreviewLead = 10.0;

core::Status cut_source_clip(const RenderJob& job, const RenderPlan& plan, const PreviewCut& cut, const fs::path& clip,
                             const std::string& ffmpeg, bool& decoder_complained) {
  auto result = media::run_tool(ffmpeg, preview_segment_arguments(job.source, cut, plan, clip));
  if (auto* exited = std::get_if<media::ToolExited>(&result)) decoder_complained = !exited->error_line.empty();
  return media::status_of(
      result, {"Failed to spawn ffmpeg", "Failed to wait for ffmpeg", "Failed to extract original 3s segment", ""});
}

// The source's three seconds, cut where a player shows them. Where the file's index has no seek
// point near the moment (MPEG transport streams) or a false one, the cut can begin late, or the
// decoder complains of damaged pictures: then the cut is made again, decoding from the file's
// start.
core::Result<PreviewCut> cut_preview_source(const RenderJob& job, const RenderPlan& plan,
                                            const media::SourceMedia& source, const fs::path& clip,
                                            const std::string& ffmpeg) {
  PreviewCut cut = preview_cut(job.start_sec, kPreviewLead);
  bool complained = false;
  if (auto made = cut_source_clip(job, plan, cut, clip, ffmpeg, complained); !made) return make_error(made.error());
  if (cut.from <= 0.0) return cut;
  double seconds = std::clamp(source.metadata.duration - cut.from - cut.skip, 0.0, 3.0);
  auto expected = static_cast<std::uint32_t>(std::floor(seconds * plan.frames_rate));
  auto lengths = media::measure_media(clip);
  bool short_cut = lengths && lengths.value().pictures + 1 < expected;
  if (!complained && !short_cut) return cut;
  cut = preview_cut(job.start_sec, job.start_sec + 1.0);
  if (auto made = cut_source_clip(job, plan, cut, clip, ffmpeg, complained); !made) return make_error(made.error());
  return cut;
}

// The size a player shows the restored clip at: the scaled size (or the source's size cut to even
// numbers where the encoder needs it), with the source's pixel shape.
FrameSize restored_size(const RenderPlan& plan) {
  return displayed_size(plan, plan.interpolating ? even_size(plan.scaled) : plan.scaled);
}

// A failed preview leaves its clips for the comparison's sake, but never its frames; a cancelled
// one, or one whose interpolation failed, leaves nothing.
void clean_up_failed_preview(WorkDirectory& work, const RenderProfile& profile, const std::string& error) {
  if (error == profile.cancel_message || error.starts_with(profile.interpolate_failed) ||
      error.starts_with("Error monitoring RIFE")) {
    work.remove();
    return;
  }
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(work.path(), ignored)) {
    if (entry.is_directory(ignored)) remove_tree(entry.path());
  }
}

}  // namespace

core::Result<core::PreviewOutput> render_preview(const RenderJob& asked, const RenderCallbacks& callbacks) {
  const RenderProfile& profile = profile_for(RenderKind::Preview);
  auto source = media::probe_source_media(asked.source);
  if (!source) return make_error(source.error());
  auto resolved = resolve_smoothing_target(asked, source.value().metadata.fps);
  if (!resolved) return make_error(resolved.error());
  const RenderJob& job = resolved.value();
  const std::string ffmpeg = media::resolve_ffmpeg_bin().string();
  RenderPlan plan = plan_render(source.value(), job, gives_film_frames(job, source.value(), ffmpeg));
  if (plan.film && callbacks.notice) callbacks.notice(kFilmNotice);
  SegmentPlan segments = plan_single_segment(plan);
  auto work = WorkDirectory::create(platform::temp_directory(), profile.work_prefix);
  if (!work) return make_error(work.error());
  work.value().keep();
  const fs::path original = work.value().path() / "original_3s.mp4";
  const fs::path enhanced = work.value().path() / "enhanced_3s.mp4";

  RenderProgressReporter reporter(callbacks.progress, profile, plan.interpolating, segments.encode_fps);
  reporter.extracting(core::truncate_to_count((plan.film ? plan.frames_rate : source.value().metadata.fps) * 3.0));
  remove_leftovers(platform::temp_directory());
  auto cut = cut_preview_source(job, plan, source.value(), original, ffmpeg);
  if (!cut) return make_error(cut.error());
  if (core::is_cancel_requested(callbacks.cancel)) {
    work.value().remove();
    return make_error(profile.cancel_message);
  }
  RenderRun run{.job = job,
                .profile = profile,
                .source = source.value(),
                .plan = plan,
                .segments = segments,
                .callbacks = callbacks,
                .work = work.value(),
                .tools = media::find_tool_directory(),
                .ffmpeg = ffmpeg,
                .reporter = reporter};
  auto feed = start_live_feed(run, 0, cut.value());
  if (!feed) {
    clean_up_failed_preview(work.value(), profile, feed.error());
    return make_error(feed.error());
  }
  PreviewClip clip(enhanced);
  SegmentPipeline segments_run(run, *feed.value(), clip);
  if (auto restored = segments_run.run(); !restored) {
    clean_up_failed_preview(work.value(), profile, restored.error());
    return make_error(restored.error());
  }
  remove_tree(work.value().in());
  remove_tree(work.value().out());
  tell_reused_frames(segments_run.reused_frames(), segments_run.total_outputs(), callbacks.notice);
  reporter.complete(segments_run.total_outputs());
  FrameSize size = restored_size(plan);
  return core::PreviewOutput{original.string(), enhanced.string(), 3.0, size.width, size.height};
}

}  // namespace kestrova::render
