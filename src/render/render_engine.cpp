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
#include "render/segment_plan.h"
#include "render/tool_commands.h"
#include "render/work_directory.h"

namespace kestrova::render {
namespace {

using core::make_error;

// Segments taken from the source and not yet encoded, besides the one being extracted: with the
// runner on one and the encoder on the one before, at most three segments' frames are on disk.
constexpr std::size_t kSegmentsInFlight = 2;

// A segment's frames: "in" (from the source) and "out" (from the runner), and the frames that hold
// the picture of a frame before them, which the runner is not given.
struct SegmentWork {
  Segment segment;
  fs::path folder;
  std::vector<HeldFrame> held;
  std::uint32_t runner_frames() const { return segment.count - static_cast<std::uint32_t>(held.size()); }
  fs::path in() const { return folder / "in"; }
  fs::path out() const { return folder / "out"; }
};

fs::path segment_folder(const fs::path& work, std::uint32_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "segment_%06u", index);
  return work / name;
}

// What one render works with, for as long as it runs.
struct RenderRun {
  const RenderJob& job;
  const RenderProfile& profile;
  const media::SourceMedia& source;
  const RenderPlan& plan;
  const SegmentPlan& segments;
  const RenderCallbacks& callbacks;
  const WorkDirectory& work;
  const fs::path tools;
  const std::string ffmpeg;
  RenderProgressReporter& reporter;
  std::uint32_t outputs_before = 0;  // restored by earlier runs of a resumed render

  bool cancelled() const { return core::is_cancel_requested(callbacks.cancel); }
};

// The source's frames from `first_frame` on (a resumed render starts later), or the preview's
// three seconds, by the live ffmpeg pipe into the work folder.
core::Result<std::unique_ptr<LiveFrameFeed>> start_live_feed(const RenderRun& run, std::uint32_t first_frame,
                                                             const std::optional<PreviewCut>& preview_cut) {
  auto started =
      LiveFrameFeed::start(run.ffmpeg, frame_extraction_arguments(run.job.source, run.plan, first_frame, preview_cut),
                           run.work.in(), first_frame);
  if (!started) return make_error("Failed to extract frames: " + started.error());
  return started;
}

media::ToolTexts runner_texts(const RenderRun& run) {
  if (run.plan.interpolating) {
    return {"Failed to spawn RIFE runner", "Error monitoring RIFE", run.profile.interpolate_failed,
            run.profile.cancel_message};
  }
  return {"Failed to spawn Real-ESRGAN runner", "", run.profile.upscale_failed, run.profile.cancel_message};
}

media::ToolTexts encoder_texts(const RenderRun& run) {
  return {"Failed to spawn encoder", "", run.profile.encode_failed, run.profile.cancel_message};
}

// The segments of one run, from the feed's frames to the sink's pieces. Every step looks at its
// tool without blocking; the run looks at all of them, and at the cancel flag, ten times a second.
class SegmentPipeline {
 public:
  SegmentPipeline(RenderRun& run, FrameFeed& feed, PieceSink& pieces)
      : run_(run),
        feed_(feed),
        pieces_(pieces),
        next_segment_(pieces.first_segment()),
        total_frames_(feed.total_frames()) {}

  core::Status run() {
    while (!done()) {
      if (run_.cancelled()) return end_early(make_error(run_.profile.cancel_message));
      if (auto step = look(); !step) return end_early(step);
      report();
      std::this_thread::sleep_for(kLookInterval);
    }
    return core::ok_status();
  }

  std::uint32_t total_frames() const { return total_frames_.value_or(0); }
  // Frames given the restored picture of a frame before them instead of being restored.
  std::uint32_t reused_frames() const { return reused_frames_; }
  std::uint32_t total_outputs() const { return render::total_outputs(run_.segments, total_frames()); }

 private:
  // A run that cannot go on (a tool failed, or a stop that keeps the work) still encodes the
  // segments the runner has restored: they are finished work. The segment in the runner is lost;
  // only the user's cancel, or a broken encoder, ends the run at once.
  core::Status end_early(core::Status why) {
    feed_.stop();
    if (runner_) runner_->stop();
    runner_.reset();
    restoring_.reset();
    if (!pieces_.keeps_finished_work() || encoder_broken_) return why;
    while (encoding_ || !restored_.empty()) {
      if (core::stop_request(run_.callbacks.cancel) == core::StopRequest::Discard) break;
      if (auto encoded = look_at_encoder(); !encoded) break;
      std::this_thread::sleep_for(kLookInterval);
    }
    return why;
  }

  bool done() const { return all_taken_ && !waiting_ && !restoring_ && restored_.empty() && !encoding_; }

  core::Status look() {
    if (auto taken = look_at_source(); !taken) return taken;
    if (auto restored = look_at_runner(); !restored) return restored;
    auto encoded = look_at_encoder();
    if (!encoded) encoder_broken_ = true;
    return encoded;
  }

  // --- Frames from the source --------------------------------------------------------------

  std::size_t in_flight() const {
    return (waiting_ ? 1 : 0) + (restoring_ ? 1 : 0) + restored_.size() + (encoding_ ? 1 : 0);
  }

  core::Status look_at_source() {
    if (all_taken_) return core::ok_status();
    if (feed_.poll() == FrameFeed::State::Failed) {
      return make_error(media::with_reason(run_.profile.extract_failed, feed_.failure()));
    }
    if (!total_frames_) total_frames_ = feed_.total_frames();
    if (!waiting_ && in_flight() < kSegmentsInFlight) {
      if (auto taken = take_next_segment(); !taken) return taken;
    }
    limit_frames_waiting();
    return core::ok_status();
  }

  // Frames that must be stored before a segment can be taken while the total is not known yet.
  std::uint64_t frames_needed_for(const Segment& segment) const {
    return std::uint64_t{segment.first} + segment.count +
           std::max(segment.lookahead, frames_after_segment(run_.segments));
  }

  core::Status take_next_segment() {
    FrameFeed& source = feed_;
    Segment segment = total_frames_ ? segment_of(run_.segments, next_segment_, *total_frames_)
                                    : full_segment(run_.segments, next_segment_);
    if (total_frames_ && segment.count == 0) {
      all_taken_ = true;
      return total_frames_ == 0u ? make_error(run_.profile.extract_failed) : core::ok_status();
    }
    std::uint64_t needed =
        total_frames_ ? std::uint64_t{segment.first} + segment.count + segment.lookahead : frames_needed_for(segment);
    if (source.ready_end() < needed) {
      // A total counted before the run that the source does not reach: the decoding differs.
      if (source.finished() && total_frames_) {
        return make_error(media::with_reason(
            run_.profile.extract_failed,
            "found " + std::to_string(source.ready_end()) + " of " + std::to_string(needed) + " frames"));
      }
      return core::ok_status();
    }
    if (pieces_.has(segment.index)) {
      // Finished by an earlier run (one after a segment that has to be restored again).
      source.frames().drop(segment.first, segment.first + segment.count);
      ++next_segment_;
      all_taken_ = segment.last;
      return core::ok_status();
    }
    SegmentWork work{segment, segment_folder(run_.work.path(), segment.index), {}};
    auto handed = source.frames().hand_over(segment.first, segment.first + segment.count,
                                            segment.first + segment.count + segment.lookahead, work.in());
    if (!handed) return make_error(media::with_reason(run_.profile.extract_failed, handed.error()));
    std::error_code error;
    fs::create_directories(work.out(), error);
    if (error) return make_error(platform::os_error_text(error.value()));
    if (reuses_held_pictures())
      work.held = take_out_held_frames(work.in(), segment.first, segment.first + segment.count);
    waiting_ = std::move(work);
    ++next_segment_;
    all_taken_ = segment.last || pieces_.one_piece();
    if (pieces_.one_piece()) source.stop();  // nothing after this segment is needed
    return core::ok_status();
  }

  // Motion smoothing makes new frames between each two, so its frames are all restored.
  bool reuses_held_pictures() const { return run_.job.reuse_held_pictures && !run_.plan.interpolating; }

  // The staging folder holds at most the next segment's frames (and its lookahead); ffmpeg waits
  // for the rest.
  void limit_frames_waiting() {
    std::uint64_t enough = frames_needed_for(full_segment(run_.segments, next_segment_));
    feed_.allow_frames_until(static_cast<std::uint32_t>(std::min<std::uint64_t>(enough, UINT32_MAX)));
  }

  // --- The AI runner ----------------------------------------------------------------------

  Arguments runner_arguments(const SegmentWork& work) const {
    if (run_.plan.interpolating) {
      return interpolator_arguments(work.in(), work.out(), work.segment.runner_outputs, run_.tools);
    }
    return upscaler_arguments(work.in(), work.out(), run_.plan.model, run_.tools);
  }

  fs::path runner_program() const {
    return run_.tools / (run_.plan.interpolating ? "rife-ncnn-vulkan" : "realesrgan-ncnn-vulkan");
  }

  core::Status look_at_runner() {
    if (!restoring_ && waiting_) {
      auto started = media::RunningTool::start(runner_program().string(), runner_arguments(*waiting_));
      if (!started) return media::status_of(media::ToolSpawnFailed{started.error()}, runner_texts(run_));
      runner_.emplace(std::move(started.value()));
      restoring_ = std::move(waiting_);
      waiting_.reset();
      partial_ = 0.0;
      runner_error_.clear();
    }
    if (!restoring_) return core::ok_status();
    read_runner_lines();
    auto outcome = runner_->poll();
    if (!outcome) return core::ok_status();
    read_runner_lines();  // what it said last
    if (auto* exited = std::get_if<media::ToolExited>(&*outcome)) exited->error_line = runner_error_;
    if (auto finished = media::status_of(*outcome, runner_texts(run_)); !finished) return finished;
    if (auto counted = check_restored_frames(*restoring_); !counted) return counted;
    if (auto given = restore_held_frames(restoring_->out(), restoring_->held); !given) {
      return make_error(media::with_reason(runner_texts(run_).failed, given.error()));
    }
    remove_tree(restoring_->in());
    restored_outputs_ += restoring_->segment.outputs;
    reused_frames_ += static_cast<std::uint32_t>(restoring_->held.size());
    restored_.push_back(std::move(*restoring_));
    restoring_.reset();
    runner_.reset();
    partial_ = 0.0;
    return core::ok_status();
  }

  // The upscaler's percentage lines tell the share of the picture in work; any other line is what
  // it says when it fails.
  void read_runner_lines() {
    for (const std::string& line : runner_->take_lines()) {
      if (is_progress_line(line)) {
        partial_ = parse_progress_percent(line) / 100.0;
      } else if (line.find_first_not_of(" \t") != std::string::npos) {
        runner_error_ = line;
      }
    }
  }

  // A runner that reports success but wrote fewer (or more) frames than asked would make a video
  // that is short or out of step with its sound: that is a failure too.
  core::Status check_restored_frames(const SegmentWork& work) const {
    std::uint32_t expected = run_.plan.interpolating ? work.segment.runner_outputs : work.runner_frames();
    std::uint32_t written = count_dir_entries(work.out()).value_or(0);
    if (written == expected) return core::ok_status();
    const media::ToolTexts texts = runner_texts(run_);
    return make_error(media::with_reason(
        texts.failed, "wrote " + std::to_string(written) + " of " + std::to_string(expected) + " frames"));
  }

  // --- The encoder ------------------------------------------------------------------------

  Arguments encoder_arguments(const SegmentWork& work) const {
    // The upscaler keeps each frame's name; the interpolator numbers its frames from 1.
    bool numbered_from_one = run_.plan.interpolating;
    fs::path frames = work.out() / (numbered_from_one ? "%08d.jpg" : kFramePattern);
    std::uint32_t first_number = numbered_from_one ? 1 : work.segment.first + 1;
    return piece_encode_arguments(run_.plan, run_.job.scale, run_.segments.encode_fps, frames, first_number,
                                  work.segment.outputs, run_.profile.bitrate, pieces_.piece_file(work.segment));
  }

  core::Status look_at_encoder() {
    if (!encoding_ && !restored_.empty()) {
      if (pieces_.one_piece()) {
        // The one encode of a one-piece run is its last stage: from here on it reports nothing else.
        run_.reporter.encoding(restored_outputs_);
        encoding_reported_ = true;
      }
      auto started = media::RunningTool::start(run_.ffmpeg, encoder_arguments(restored_.front()));
      if (!started) return media::status_of(media::ToolSpawnFailed{started.error()}, encoder_texts(run_));
      encoder_.emplace(std::move(started.value()));
      encoding_ = std::move(restored_.front());
      restored_.pop_front();
    }
    if (!encoding_) return core::ok_status();
    auto outcome = encoder_->poll();
    if (!outcome) return core::ok_status();
    if (auto finished = media::status_of(*outcome, encoder_texts(run_)); !finished) return finished;
    if (auto kept = pieces_.keep(encoding_->segment); !kept) return kept;
    remove_tree(encoding_->folder);
    encoding_.reset();
    encoder_.reset();
    return core::ok_status();
  }

  // --- Progress ---------------------------------------------------------------------------

  void report() {
    if (encoding_reported_) return;
    if (!restoring_ && restored_outputs_ == 0 && restored_.empty() && !encoding_) return;
    std::uint32_t current = 0;
    std::uint32_t reused = reused_frames_;
    if (restoring_) {
      std::uint32_t limit = run_.plan.interpolating ? restoring_->segment.outputs : restoring_->runner_frames();
      std::uint32_t written = std::min(count_dir_entries(restoring_->out()).value_or(0), limit);
      // The held frames count as done in step with the frames the runner restores.
      std::uint32_t held = static_cast<std::uint32_t>(restoring_->held.size());
      std::uint32_t held_done = limit ? static_cast<std::uint32_t>(std::uint64_t{held} * written / limit) : held;
      current = written + held_done;
      reused += held_done;
    }
    std::uint32_t done = run_.outputs_before + restored_outputs_ + current;
    std::uint32_t total = total_frames_ ? total_outputs() : estimated_total();
    run_.reporter.restoring(done, restoring_ ? partial_ : 0.0, std::max(total, done), run_.outputs_before, reused);
  }

  std::uint32_t estimated_total() const {
    const core::VideoMetadata& metadata = run_.source.metadata;
    const double rate = run_.plan.film ? run_.plan.frames_rate : metadata.fps;
    double frames = run_.job.kind == RenderKind::Preview ? rate * 3.0 : metadata.duration * rate;
    double outputs_per_frame =
        run_.plan.interpolating ? run_.segments.encode_fps / std::max(run_.plan.frames_rate, 1e-9) : 1.0;
    return core::truncate_to_count(std::fmax(frames * outputs_per_frame, 1.0));
  }

  RenderRun& run_;
  FrameFeed& feed_;
  PieceSink& pieces_;
  std::uint32_t next_segment_;
  std::optional<std::uint32_t> total_frames_;
  bool all_taken_ = false;
  std::optional<SegmentWork> waiting_;
  std::optional<SegmentWork> restoring_;
  std::optional<media::RunningTool> runner_;
  double partial_ = 0.0;
  std::string runner_error_;
  std::deque<SegmentWork> restored_;
  std::optional<SegmentWork> encoding_;
  std::optional<media::RunningTool> encoder_;
  std::uint32_t restored_outputs_ = 0;  // by this run
  std::uint32_t reused_frames_ = 0;     // of those, held frames given a restored picture of a frame before
  bool encoding_reported_ = false;
  bool encoder_broken_ = false;
};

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

core::Result<std::string> render_full(const RenderJob& job, const RenderCallbacks& callbacks) {
  const RenderProfile& profile = profile_for(RenderKind::Full);
  auto source = media::probe_source_media(job.source);
  if (!source) return make_error(source.error());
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

core::Result<core::PreviewOutput> render_preview(const RenderJob& job, const RenderCallbacks& callbacks) {
  const RenderProfile& profile = profile_for(RenderKind::Preview);
  auto source = media::probe_source_media(job.source);
  if (!source) return make_error(source.error());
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
