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

namespace kestrova::pipeline {

struct RenderCallbacks {
  ProgressCallback progress;
  NoticeCallback notice;  // what the render tells besides progress: where it resumes, what it leaves out
  core::CancelFlag cancel;
};

// Returns the path of the finished output file.
core::Result<std::string> render_full(const RenderJob& job, const RenderCallbacks& callbacks);

// Returns the two three-second clips.
core::Result<core::PreviewOutput> render_preview(const RenderJob& job, const RenderCallbacks& callbacks);

}  // namespace kestrova::pipeline
