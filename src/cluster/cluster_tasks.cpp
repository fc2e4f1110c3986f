/*
 * Plans a video render that is split into segments, then carries it out as separate tasks that
 * share nothing but a folder. Planning probes the source, fixes the options and produces a plan
 * with a key. The extraction, segment and assembly tasks begin with shared_work, which rebuilds
 * the job from that plan and refuses a source whose key no longer matches. Extraction must finish
 * first, because it writes the chunk files and the frame count that a segment task reads. Segment
 * tasks then leave pieces with records, in whatever order they run, and assembly joins them once
 * none is missing.
 */
#include "cluster/cluster_tasks.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "media/error_tail.h"
#include "media/jpeg_stream.h"
#include "media/output_naming.h"
#include "media/source_media.h"
#include "media/stream_plan.h"
#include "media/tool_location.h"
#include "media/video_probe.h"
#include "platform/child_process.h"
#include "platform/file_system.h"
#include "platform/os_error.h"
#include "platform/platform.h"
#include "platform/stream_read.h"
#include "render/frame_source.h"
#include "render/leftovers.h"
#include "render/pending_output.h"
#include "render/piece_join.h"
#include "render/render_plan.h"
#include "render/segment_plan.h"
#include "render/tool_commands.h"
#include "render/work_directory.h"

namespace kestrova::cluster {
namespace {

using core::make_error;

// The segment length comes in separately because planning may settle on another one than the job
// asked for. Resume is set to true whatever the job says.
render::RenderSettings settings_of(const render::RenderJob& job, std::uint32_t segment_frames) {
  render::RenderSettings settings;
  settings.scale = job.scale;
  settings.deinterlace = job.deinterlace;
  settings.ivtc = job.ivtc;
  settings.preset = job.preset_name;
  settings.target_fps = job.target_fps;
  settings.resume = true;
  settings.segment_frames = segment_frames;
  settings.reuse_held_pictures = job.reuse_held_pictures;
  return settings;
}

// Planning and the later check both build the key here, so the two can differ only through the
// job, the length, the film flag or the source itself. An empty result means no key could be made,
// which planning reports as a missing file.
std::optional<core::Json> shared_key(const render::RenderJob& job, std::uint32_t segment_frames, bool film) {
  return render::render_key(
      job, {.identity = render::SourceIdentity::SharedFolder, .segment_frames = segment_frames, .film = film});
}

// Everything a task needs of the plan, checked against this machine's view of the source.
struct SharedWork {
  SharedRenderPlan shared;
  render::RenderJob job;
  media::SourceMedia source;
  render::RenderPlan plan;
  render::SegmentPlan segments;
};

// The key is compared before the source is probed, so a changed source ends the task before its
// streams are read.
core::Result<SharedWork> shared_work(const SharedRenderFolder& folder) {
  auto shared = folder.plan();
  if (!shared) return make_error("Cannot read the render's plan in " + folder.path().string());
  auto job = job_of(*shared);
  if (!job) return make_error(job.error());
  // Whether the source is film was found once, when the render was planned.
  const bool film = shared->key.value("film", false);
  // An empty key also counts as different, so a source that has vanished is refused here as well.
  if (shared_key(job.value(), shared->segment_frames, film) != shared->key) {
    return make_error("The source has changed since the render was planned: " + shared->source);
  }
  auto source = media::probe_source_media(shared->source);
  if (!source) return make_error(source.error());
  render::RenderPlan plan = render::plan_render(source.value(), job.value(), film);
  // Uses the recorded length, not one worked out again, so that segment numbers mean the same
  // frames in every task.
  render::SegmentPlan segments = render::plan_segments(plan, shared->segment_frames);
  return SharedWork{std::move(*shared), std::move(job.value()), std::move(source.value()), plan, segments};
}

// The finished pieces of the whole video, in order, or which ones are missing.
core::Result<std::vector<std::pair<fs::path, std::uint32_t>>> all_pieces(const SharedRenderFolder& folder,
                                                                         const SharedRenderPlan& shared) {
  auto missing = folder.missing(shared);
  if (!missing.empty()) {
    std::string list;
    // People see segment numbers counted from one: missing indexes 0 and 3 print as "1, 4". The
    // list stops after ten entries, and a longer one ends in ", ...".
    for (std::size_t i = 0; i < missing.size() && i < 10; ++i) list += (i ? ", " : "") + std::to_string(missing[i] + 1);
    if (missing.size() > 10) list += ", ...";
    return make_error("Failed to encode final video: segments not restored yet: " + list);
  }
  std::vector<std::pair<fs::path, std::uint32_t>> pieces;
  std::uint32_t frames = 0;
  for (const auto& piece : folder.finished()) {
    // Records numbered past the plan's end are passed over: with 5 segments, only indexes 0 to 4
    // count.
    if (piece.index >= shared.segments) continue;
    pieces.emplace_back(folder.piece_path(piece.index), piece.outputs);
    // The join is given the restored frames of a piece (outputs), while the sum uses its input
    // frames (count), because total_frames counts input frames.
    frames += piece.count;
  }
  // Having a piece for every index is not enough, since a piece may cover fewer frames than
  // planned. Pieces of 100, 100 and 40 frames fail against a total of 250.
  if (frames != shared.total_frames) {
    return make_error("Failed to encode final video: the pieces hold " + std::to_string(frames) + " of " +
                      std::to_string(shared.total_frames) + " frames");
  }
  return pieces;
}

// One segment's piece and record, kept in the shared folder.
class SharedFolderPieces final : public render::PieceSink {
 public:
  // Keeps only a reference to the folder, which must outlive this object.
  SharedFolderPieces(const SharedRenderFolder& folder, std::uint32_t index) : folder_(folder), index_(index) {}

  std::uint32_t first_segment() const override { return index_; }
  bool one_piece() const override { return true; }
  // Answers false even when the folder already holds this piece, so a task that is run again
  // restores its segment again.
  bool has(std::uint32_t) const override { return false; }
  bool keeps_finished_work() const override { return false; }

  // Another machine may still be writing this segment (one the cluster took for dead).
  fs::path piece_file(const render::Segment& segment) const override {
    // The process tag gives two writers of one segment different files, so neither writes into the
    // other's. The file lies beside its final name until settle_piece deals with it.
    return folder_.piece_path(segment.index).string() + "." + platform::host_process_tag() + ".part";
  }

  core::Status keep(const render::Segment& segment) override {
    const render::RenderProfile& profile = render::profile_for(render::RenderKind::Full);
    // The piece is settled before its record is written. If settling fails there is no new record,
    // so a half-made piece is not announced as finished.
    if (auto settled = render::settle_piece(piece_file(segment), folder_.piece_path(segment.index), segment, profile);
        !settled) {
      return settled;
    }
    auto recorded = folder_.record_piece(render::finished_piece_of(segment));
    if (!recorded) return make_error(media::with_reason(profile.encode_failed, recorded.error()));
    return core::ok_status();
  }

 private:
  const SharedRenderFolder& folder_;
  std::uint32_t index_;
};

// Packs the source's pictures into chunk files of `segment_frames` pictures each, each written in
// one step, so that a chunk on disk is always whole. The pictures come in order from the first.
class ChunkWriter final : public render::PictureSink {
 public:
  // The length divides the frame count in take and flush, so it must not be zero.
  ChunkWriter(const SharedRenderFolder& folder, std::uint32_t segment_frames)
      : folder_(folder), segment_frames_(segment_frames) {}

  core::Status take(const std::string& picture, std::uint32_t) override {
    pending_ += picture;
    ++frames_;
    // With a length of 100, the 100th picture triggers the write of chunk 0 and the 200th that of
    // chunk 1. A shorter tail stays in memory until flush is called from outside.
    return frames_ % segment_frames_ == 0 ? flush() : core::ok_status();
  }

  core::Status flush() {
    // This test protects two cases. With no pictures at all, frames_ - 1 would wrap around to a
    // huge number. After exactly 200 pictures of length 100, a closing flush would work out chunk
    // 1 again and replace it with an empty file.
    if (pending_.empty()) return core::ok_status();
    // frames_ already counts the last picture, hence the minus one: 250 pictures of length 100 put
    // the tail into chunk 249 / 100 = 2.
    std::uint32_t chunk = (frames_ - 1) / segment_frames_;
    auto written = platform::write_file_atomically(folder_.chunk_path(chunk), pending_);
    pending_.clear();
    return written;
  }

  std::uint32_t frames() const { return frames_; }

 private:
  const SharedRenderFolder& folder_;
  std::uint32_t segment_frames_;
  std::string pending_;
  std::uint32_t frames_ = 0;
};

// One ffmpeg run over the whole video, with the very command a local render uses, read by the
// render's own frame reader, its pictures packed into chunks.
core::Status take_all_frames(const SharedWork& shared, ChunkWriter& chunks, const core::CancelFlag& cancel) {
  const char* failed = "Failed to extract all video frames";
  auto started = render::FrameSource::start(
      media::resolve_ffmpeg_bin().string(),
      render::frame_extraction_arguments(shared.job.source, shared.plan, 0, std::nullopt), chunks, 0);
  if (!started) return make_error("Failed to extract frames: " + started.error());
  render::FrameSource& source = *started.value();
  // The largest 32-bit number serves as the limit, so in practice the run is not held back at some
  // frame.
  source.allow_frames_until(UINT32_MAX);
  for (;;) {
    // Looked at on each turn before polling, so a stop request is noticed after about one wait at
    // most.
    if (core::is_cancel_requested(cancel))
      return make_error(render::profile_for(render::RenderKind::Full).cancel_message);
    auto state = source.poll();
    if (state == render::FrameSource::State::Failed) return make_error(media::with_reason(failed, source.failure()));
    if (state == render::FrameSource::State::Finished) break;
    std::this_thread::sleep_for(render::kLookInterval);
  }
  // Writes the last, usually shorter chunk, which take does not write by itself. Without it the
  // video's final frames would be counted but not stored.
  if (auto flushed = chunks.flush(); !flushed) return make_error(media::with_reason(failed, flushed.error()));
  return core::ok_status();
}

// Writes frames [first, end) from the chunks into `folder`, named as a local render names them.
core::Status read_chunk_frames(const SharedRenderFolder& shared, std::uint32_t segment_frames, std::uint32_t first,
                               std::uint32_t end, const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return make_error(platform::os_error_text(error.value()));
  // Visits only the chunks that overlap the range. With a length of 100, frames 200 to 309 need
  // chunks 2 and 3.
  for (std::uint32_t chunk = first / segment_frames; chunk * segment_frames < end; ++chunk) {
    fs::path file = shared.chunk_path(chunk);
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened has its fail bit set without the end bit, and that is caught
    // here. A chunk that is merely too short is found by the count below.
    if (!in.good() && !in.eof()) return make_error("cannot read " + file.string());
    media::JpegStreamSplitter splitter;
    std::uint32_t frame = chunk * segment_frames;
    for (const auto& picture : splitter.feed(bytes)) {
      // Pictures carry no number of their own, only their place in the chunk. Those outside the
      // range are therefore skipped but still counted.
      if (frame >= first && frame < end) {
        if (auto written = platform::write_file_atomically(folder / render::frame_file_name(frame), picture);
            !written) {
          return make_error(written.error());
        }
      }
      ++frame;
    }
    // A chunk must reach its own end or the end of the range, whichever is nearer. For frames 200
    // to 309, chunk 2 must reach 300 and chunk 3 only 310, so 8 pictures in chunk 3 are an error.
    std::uint32_t expected_end = std::min(end, (chunk + 1) * segment_frames);
    if (frame < expected_end) {
      return make_error("found " + std::to_string(frame - chunk * segment_frames) + " frames in " + file.string());
    }
  }
  return core::ok_status();
}

}  // namespace

core::Result<render::RenderJob> job_of(const SharedRenderPlan& plan) {
  return render::make_full_render_job(plan.source, plan.output, plan.settings);
}

core::Result<SharedRenderPlan> plan_shared_render(const render::RenderJob& asked) {
  auto source = media::probe_source_media(asked.source);
  if (!source) return make_error(source.error());
  // Needs the probed frame rate, and must come before the film test, the plan and the key, which
  // all work from the resolved job.
  auto resolved = render::resolve_smoothing_target(asked, source.value().metadata.fps);
  if (!resolved) return make_error(resolved.error());
  const render::RenderJob& job = resolved.value();
  const bool film = render::gives_film_frames(job, source.value(), media::resolve_ffmpeg_bin().string());
  render::RenderPlan plan = render::plan_render(source.value(), job, film);
  render::SegmentPlan segments = render::plan_segments(plan, job.segment_frames);
  std::error_code error;
  // Made absolute because other tasks may run from another working directory. The normalising is
  // done on the text alone.
  fs::path output = fs::absolute(render::planned_output_path(job), error).lexically_normal();
  if (auto distinct = render::check_output_is_not_source(job.source, output.string()); !distinct) {
    return make_error(distinct.error());
  }
  // Estimated from the duration and rate until the frames are taken.
  std::uint32_t total = std::max(render::estimated_frame_count(source.value().metadata, plan), 1u);
  // Takes the length plan_segments settled on, not the one asked for. shared_work rebuilds the key
  // from the recorded length, and the two would not match otherwise.
  auto key = shared_key(job, segments.segment_frames, film);
  if (!key) return make_error("File does not exist: " + job.source);

  SharedRenderPlan shared;
  shared.key = *key;
  // The path is taken from the key, so the job rebuilt later names the source just as the key
  // does.
  shared.source = (*key)["source"].get<std::string>();
  shared.output = output.string();
  shared.settings = settings_of(job, segments.segment_frames);
  shared.segment_frames = segments.segment_frames;
  shared.total_frames = total;
  shared.segments = render::segment_count(segments, total);
  shared.total_outputs = render::total_outputs(segments, total);
  return shared;
}

core::Result<FrameCount> extract_shared_frames(const SharedRenderFolder& folder,
                                               const render::RenderCallbacks& callbacks) {
  auto work = shared_work(folder);
  if (!work) return make_error(work.error());
  SharedWork& shared = work.value();
  // Old chunks and their count go before the new run begins, so an interrupted run is not taken
  // for a complete one.
  folder.clear_frames();
  ChunkWriter chunks(folder, shared.segments.segment_frames);
  auto taken = take_all_frames(shared, chunks, callbacks.cancel);
  if (!taken) return make_error(taken.error());
  std::uint32_t total = chunks.frames();
  if (total == 0) return make_error("Failed to extract all video frames");
  FrameCount count{total, render::segment_count(shared.segments, total), render::total_outputs(shared.segments, total)};
  // Recorded last, when the chunks are on disk, because segment tasks take the count as the sign
  // that they may start.
  if (auto recorded = folder.record_frame_count(count); !recorded) {
    return make_error(media::with_reason("Failed to extract all video frames", recorded.error()));
  }
  return count;
}

core::Status render_shared_segment(const SharedRenderFolder& folder, std::uint32_t index,
                                   const render::RenderCallbacks& callbacks) {
  const render::RenderProfile& profile = render::profile_for(render::RenderKind::Full);
  auto work = shared_work(folder);
  if (!work) return make_error(work.error());
  SharedWork& shared = work.value();
  // Before the count exists the total is only an estimate, and the last segment's bounds would
  // rest on it.
  if (!shared.shared.counted) return make_error("The source's frames have not been taken yet");
  render::Segment segment = render::segment_of(shared.segments, index, shared.shared.total_frames);
  if (index >= shared.shared.segments || segment.count == 0) {
    return make_error("The render has no segment " + std::to_string(index + 1));
  }
  render::remove_leftovers(platform::temp_directory());
  auto frames_folder = render::WorkDirectory::create(platform::temp_directory(), "kestrova_segment_");
  if (!frames_folder) return make_error(frames_folder.error());
  // The lookahead frames belong to what follows, so the range can run into the next chunk: first
  // 200, count 100 and lookahead 10 give an end of 310.
  std::uint32_t end = segment.first + segment.count + segment.lookahead;
  // The feed is created before the frames are read, because it names the folder they are written
  // to.
  render::StoredFrameFeed feed(frames_folder.value().in(), end, shared.shared.total_frames);
  if (auto read = read_chunk_frames(folder, shared.segments.segment_frames, segment.first, end, feed.frames().folder());
      !read) {
    return make_error(media::with_reason(profile.extract_failed, read.error()));
  }
  SharedFolderPieces pieces(folder, index);
  return render::render_segment_apart({.job = shared.job,
                                       .source = shared.source,
                                       .plan = shared.plan,
                                       .segments = shared.segments,
                                       .work = frames_folder.value()},
                                      feed, pieces, callbacks);
}

core::Result<std::string> assemble_shared_render(const SharedRenderFolder& folder,
                                                 const render::RenderCallbacks& callbacks) {
  const render::RenderProfile& profile = render::profile_for(render::RenderKind::Full);
  auto work = shared_work(folder);
  if (!work) return make_error(work.error());
  SharedWork& shared = work.value();
  // Done before the output is reserved, so an unfinished render leaves the output path alone.
  auto pieces = all_pieces(folder, shared.shared);
  if (!pieces) return make_error(pieces.error());
  const std::string& output = shared.shared.output;
  // Planning made the same test, but links and files may have changed since then.
  if (auto distinct = render::check_output_is_not_source(shared.job.source, output); !distinct) {
    return make_error(distinct.error());
  }
  auto pending = render::PendingOutput::reserve(output);
  if (!pending) {
    return make_error(media::with_reason(profile.encode_failed, "cannot write " + output + ": " + pending.error()));
  }
  media::StreamPlan streams = media::plan_streams(shared.source, 1);
  if (callbacks.notice) {
    for (const auto& text : streams.notices) callbacks.notice(text);
  }
  const std::string ffmpeg = media::resolve_ffmpeg_bin().string();
  render::PieceJoin join{shared.job, shared.plan,      streams, shared.segments.encode_fps,
                         ffmpeg,     callbacks.cancel, profile};
  if (auto joined = render::join_pieces(join, pieces.value(), folder.path() / "pieces.ffconcat", pending.value());
      !joined) {
    return make_error(joined.error());
  }
  // Reached only after the join has succeeded, so a failed join returns without committing the
  // output.
  if (auto committed = pending.value().commit(); !committed) {
    return make_error(media::with_reason(profile.encode_failed, committed.error()));
  }
  return output;
}

}  // namespace kestrova::cluster
