#pragma once
// Where a segment pipeline's finished pieces go, and which segments it has to make: the local
// render's pieces with their resume state, the preview's one restored clip, or a folder that the
// machines of a cluster share. The pipeline encodes each restored segment into the file the sink
// names and hands it over; the sink decides what keeping it means.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.h"
#include "render/render_job.h"
#include "render/render_state.h"
#include "render/segment_plan.h"

namespace kestrova::render {

namespace fs = std::filesystem;

class PieceSink {
 public:
  virtual ~PieceSink() = default;

  // The first segment the run makes.
  virtual std::uint32_t first_segment() const = 0;
  // Whether the run makes just that one segment (the preview, a segment restored apart): it takes
  // nothing after it, and its one encode is its last stage.
  virtual bool one_piece() const = 0;
  // A segment already finished (by an earlier run), which the run skips.
  virtual bool has(std::uint32_t index) const = 0;
  // Whether a run that cannot go on still encodes the segments the runner has restored.
  virtual bool keeps_finished_work() const = 0;

  // The file the encoder writes the segment's piece into.
  virtual fs::path piece_file(const Segment& segment) const = 0;
  // Keeps the piece the encoder wrote into piece_file(segment).
  virtual core::Status keep(const Segment& segment) = 0;
};

// "segment 5" (segments are counted from 1 where people read them).
std::string segment_text(std::uint32_t index);

// What a finished segment's record says.
FinishedPiece finished_piece_of(const Segment& segment);

// A piece holds exactly the frames its segment restored; an empty, torn or short file does not.
core::Status check_piece_frames(const fs::path& piece, std::uint32_t index, std::uint32_t outputs,
                                const RenderProfile& profile);

// A written piece, flushed to the disk and counted, before it takes its final name at `final_path`.
core::Status settle_piece(const fs::path& written, const fs::path& final_path, const Segment& segment,
                          const RenderProfile& profile);

// The local full render's pieces, in its state folder, listed in its state as they finish.
class ResumablePieces final : public PieceSink {
 public:
  ResumablePieces(const RenderStateStore& store, RenderState& state, const RenderProfile& profile)
      : store_(store), state_(state), profile_(profile) {}

  std::uint32_t first_segment() const override { return state_.first_missing_segment(); }
  bool one_piece() const override { return false; }
  bool has(std::uint32_t index) const override { return state_.has(index); }
  bool keeps_finished_work() const override { return true; }
  fs::path piece_file(const Segment& segment) const override;
  core::Status keep(const Segment& segment) override;

 private:
  const RenderStateStore& store_;
  RenderState& state_;
  const RenderProfile& profile_;
};

// The preview's one restored clip.
class PreviewClip final : public PieceSink {
 public:
  explicit PreviewClip(fs::path clip) : clip_(std::move(clip)) {}

  std::uint32_t first_segment() const override { return 0; }
  bool one_piece() const override { return true; }
  bool has(std::uint32_t) const override { return false; }
  bool keeps_finished_work() const override { return false; }
  fs::path piece_file(const Segment&) const override { return clip_; }
  core::Status keep(const Segment&) override { return core::ok_status(); }

 private:
  fs::path clip_;
};

}  // namespace kestrova::render
