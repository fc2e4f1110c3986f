#pragma once
// The render engine: one step list for the preview and the full render. The video is worked
// through in segments of consecutive frames; each segment's frames are taken from the source,
// restored by the AI runner on folders of their own, encoded to a compressed piece, and deleted.
// The stages overlap: while the runner restores one segment, the next one is extracted and the
// one before is encoded. A full render joins its pieces without re-encoding and adds the source's
// sound, subtitles, chapters and metadata; it keeps its finished pieces between runs, so that it
// goes on from the last one after a crash. The preview is the same engine with one segment: three
// seconds from the playhead.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/cancel_flag.h"
#include "core/records.h"
#include "core/result.h"
#include "media/source_media.h"
#include "render/frame_feed.h"
#include "render/piece_sink.h"
#include "render/render_job.h"
#include "render/render_plan.h"
#include "render/render_progress.h"
#include "render/render_state.h"
#include "render/segment_plan.h"
#include "render/work_directory.h"

namespace kestrova::render {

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

// How often a render looks at its tools and at the cancel flag.
inline constexpr std::chrono::milliseconds kLookInterval{100};

// --- A segment restored apart from the rest of its render (on the machines of a cluster) --------

// One segment of a full render, planned exactly as a local render plans it. Its frames come from
// `feed` (already stored in the work folder's input), its piece goes to `pieces`, which names the
// segment.
struct SegmentApart {
  const RenderJob& job;
  const media::SourceMedia& source;
  const RenderPlan& plan;
  const SegmentPlan& segments;
  const WorkDirectory& work;
};

// Restores and encodes the segment, exactly as a local render does.
core::Status render_segment_apart(const SegmentApart& segment, FrameFeed& feed, PieceSink& pieces,
                                  const RenderCallbacks& callbacks);

}  // namespace kestrova::render
