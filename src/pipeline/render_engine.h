#pragma once
// The render engine: one step list for the preview and the full render. The video is worked
// through in segments of consecutive frames; each segment's frames are taken from the source,
// restored by the AI runner on folders of their own, encoded to a compressed piece, and deleted.
// The stages overlap: while the runner restores one segment, the next one is extracted and the
// one before is encoded. A full render joins its pieces without re-encoding and adds the source's
// sound, subtitles, chapters and metadata; it keeps its finished pieces between runs, so that it
// goes on from the last one after a crash. The preview is the same engine with one segment: three
// seconds from the playhead.

#include <string>

#include "core/cancel_flag.h"
#include "core/records.h"
#include "core/result.h"
#include "pipeline/render_job.h"
#include "pipeline/render_progress.h"
#include "pipeline/shared_render.h"

namespace kestrova::pipeline {

struct RenderCallbacks {
  ProgressCallback progress;
  NoticeCallback notice;  // what the render tells besides progress: where it resumes, what it leaves out
  core::CancelFlag cancel;
};

// Returns the path of the finished output file. A render stopped on purpose without discarding
// its work (anything but the user's cancel) fails with stopped_text().
core::Result<std::string> render_full(const RenderJob& job, const RenderCallbacks& callbacks);

// The file a full render of the job writes (its name says how it was made).
std::string planned_output_path(const RenderJob& job);

// "Stopped; 12 of 40 segments kept." Front ends add how to go on.
inline constexpr const char* kRenderStoppedText = "Stopped; ";
inline std::string stopped_text(std::uint32_t kept, std::uint32_t total) {
  return kRenderStoppedText + std::to_string(kept) + " of " + std::to_string(total) + " segments kept.";
}

// Returns the two three-second clips.
core::Result<core::PreviewOutput> render_preview(const RenderJob& job, const RenderCallbacks& callbacks);

// --- Renders whose segments run apart, on the machines of a cluster --------------------------
// The segments are planned exactly as a local render plans them; each is restored and encoded by a
// task of its own into a shared folder, and an assembly joins them as a local render does, so the
// file comes out the same.

// Plans a full render for restoring apart: its output, its segments and its key. The number of
// frames, and so of segments, is estimated from the duration and rate until the frames are taken.
core::Result<SharedRenderPlan> plan_shared_render(const RenderJob& job);

// The job a shared plan renders (the same on every machine).
core::Result<RenderJob> job_of(const SharedRenderPlan& plan);

// Takes the source's frames once, with the very run a local render makes, into the folder's chunk
// files, and records how many there are.
core::Result<FrameCount> extract_shared_frames(const SharedRenderFolder& folder, const RenderCallbacks& callbacks);

// Restores segment `index` of the folder's render, from its chunks, into its piece and record.
core::Status render_shared_segment(const SharedRenderFolder& folder, std::uint32_t index,
                                   const RenderCallbacks& callbacks);

// Joins the folder's finished pieces into the render's output with the source's sound, subtitles,
// chapters and metadata. Returns the output's path.
core::Result<std::string> assemble_shared_render(const SharedRenderFolder& folder, const RenderCallbacks& callbacks);

}  // namespace kestrova::pipeline
