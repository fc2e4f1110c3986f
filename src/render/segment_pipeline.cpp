#include "render/segment_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <optional>
#include <thread>

#include "core/number_text.h"
#include "media/tool_run.h"
#include "platform/file_system.h"
#include "platform/os_error.h"
#include "render/held_frames.h"
#include "render/render_monitor.h"
#include "render/tool_commands.h"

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

}  // namespace

// The pipeline's steps, and what is in each.
class SegmentPipeline::PipelineSteps {
 public:
  PipelineSteps(RenderRun& run, FrameFeed& feed, PieceSink& pieces)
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

core::Result<std::unique_ptr<LiveFrameFeed>> start_live_feed(const RenderRun& run, std::uint32_t first_frame,
                                                             const std::optional<PreviewCut>& preview_cut) {
  auto started =
      LiveFrameFeed::start(run.ffmpeg, frame_extraction_arguments(run.job.source, run.plan, first_frame, preview_cut),
                           run.work.in(), first_frame);
  if (!started) return core::make_error("Failed to extract frames: " + started.error());
  return started;
}

SegmentPipeline::SegmentPipeline(RenderRun& run, FrameFeed& feed, PieceSink& pieces)
    : steps_(std::make_unique<PipelineSteps>(run, feed, pieces)) {}

SegmentPipeline::~SegmentPipeline() = default;

core::Status SegmentPipeline::run() { return steps_->run(); }

std::uint32_t SegmentPipeline::total_frames() const { return steps_->total_frames(); }

std::uint32_t SegmentPipeline::reused_frames() const { return steps_->reused_frames(); }

std::uint32_t SegmentPipeline::total_outputs() const { return steps_->total_outputs(); }

}  // namespace kestrova::render
