#pragma once
// A render whose segments are restored apart, by tasks on the machines of a cluster, in a folder
// they all share. The folder is the render's whole state, so any machine can tell how far it got:
//   render.json         what is rendered and how (written by the submitter alone), and its jobs;
//                       the settings are those of the key (earlier versions wrote them three times)
//   frames_NNNNNN.mjpeg the source's frames, taken once for all tasks by one run over the whole
//                       video (exactly as a local render takes them): chunk N holds the JPEG
//                       pictures of frames N*S .. N*S+S-1, S being the segment length
//   frames.json         how many frames that run made, once it has made them all
//   piece_NNNNNN.mp4    a finished segment, encoded exactly as a local render encodes it
//   piece_NNNNNN.json   its record, in the form a local render's state keeps it; written after the
//                       piece has its final name, so a record always means a whole piece
//   failed_NNNNNN.json  a segment that failed on every attempt, with the reason
//   result.json         the assembly's outcome: the output file, or what went wrong
//   logs/               what the jobs printed
// Segments finish in any order on any machine, so each keeps a record of its own rather than one
// list that several machines would write at once.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "render/render_job.h"
#include "render/render_state.h"

namespace kestrova::cluster {

namespace fs = std::filesystem;

// What the submitter planned, exactly as the local engine plans it.
struct SharedRenderPlan {
  core::Json key;                    // source (path, size, modification time), settings, engine version
  std::string source;                // absolute path
  std::string output;                // absolute path of the finished file
  render::RenderSettings settings;   // what the key names, with `ivtc` (kept beside the key)
  std::uint32_t segment_frames = 0;  // the key's
  // Until the frames are taken, these three are estimates from the duration and rate.
  std::uint32_t total_frames = 0;  // input frames of the whole video
  std::uint32_t segments = 0;
  std::uint32_t total_outputs = 0;  // restored frames of the whole video
  bool counted = false;             // the three come from the frames themselves
};

// What the run over the whole video made.
struct FrameCount {
  std::uint32_t total_frames = 0;
  std::uint32_t segments = 0;
  std::uint32_t total_outputs = 0;
};

// The cluster's jobs that work on the render.
struct SharedRenderJobs {
  std::string extraction_job;             // takes the source's frames (none when they are taken)
  std::vector<std::string> segment_jobs;  // job arrays, one task per segment
  std::string assembly_job;
  bool empty() const { return extraction_job.empty() && segment_jobs.empty() && assembly_job.empty(); }
  std::vector<std::string> all() const;
};

// The assembly's outcome.
struct SharedRenderResult {
  bool ok = false;
  std::string output;  // when ok
  std::string error;   // otherwise
};

struct SegmentFailure {
  std::string error;
  std::uint32_t attempts = 0;
};

class SharedRenderFolder {
 public:
  inline static const std::string kFolderPrefix = "kestrova-";

  // The folder for this plan under `work_dir` (made when missing, with its logs folder, both
  // private to the user: 0700). An existing one that is a symbolic link, belongs to another user
  // or can be written by others is refused.
  static core::Result<SharedRenderFolder> create(const fs::path& work_dir, const core::Json& key);
  // An existing render folder; the error says why it is not one.
  static core::Result<SharedRenderFolder> open(const fs::path& folder);

  const fs::path& path() const { return folder_; }
  fs::path logs() const { return folder_ / "logs"; }
  fs::path piece_path(std::uint32_t index) const;

  // Chunk N of the source's frames.
  fs::path chunk_path(std::uint32_t chunk) const;

  // What render.json says, with the counts of frames.json once it exists; none when it has not
  // been written yet or cannot be read.
  std::optional<SharedRenderPlan> plan() const;
  SharedRenderJobs jobs() const;
  core::Status save(const SharedRenderPlan& plan, const SharedRenderJobs& jobs) const;

  // Finished segments, in order: records whose piece is on disk.
  std::vector<render::FinishedPiece> finished() const;
  // Segments of the plan without a finished piece, in order.
  std::vector<std::uint32_t> missing(const SharedRenderPlan& plan) const;
  // Marks a segment finished; its piece must already have its final name.
  core::Status record_piece(const render::FinishedPiece& piece) const;

  std::map<std::uint32_t, SegmentFailure> failures() const;
  core::Status record_failure(std::uint32_t index, const SegmentFailure& failure) const;
  void clear_failure(std::uint32_t index) const;

  std::optional<FrameCount> frame_count() const;
  core::Status record_frame_count(const FrameCount& count) const;
  // Forgets the frames taken (a new run over the video takes them again).
  void clear_frames() const;

  // Removes the frames, pieces and records once the output is written (the count stays).
  void remove_work() const;

  std::optional<SharedRenderResult> result() const;
  core::Status record_result(const SharedRenderResult& result) const;
  void clear_result() const;

 private:
  explicit SharedRenderFolder(fs::path folder) : folder_(std::move(folder)) {}
  fs::path numbered(const char* prefix, std::uint32_t index, const char* extension) const;

  fs::path folder_;
};

}  // namespace kestrova::cluster
