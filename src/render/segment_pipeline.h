#pragma once
// The segments of one run, from a feed's frames to a sink's pieces: each segment's frames are
// handed to the AI runner in a folder of their own, its restored frames encoded to a piece, and
// the folder deleted. The steps overlap (while the runner restores one segment the next is taken
// and the one before encoded); every step looks at its tool without blocking, and the run looks
// at all of them, and at the cancel flag, ten times a second. The full render, the preview and a
// cluster's segment all run through it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "media/source_media.h"
#include "render/frame_feed.h"
#include "render/piece_sink.h"
#include "render/render_engine.h"
#include "render/render_job.h"
#include "render/render_plan.h"
#include "render/render_progress_reporter.h"
#include "render/segment_plan.h"
#include "render/tool_commands.h"
#include "render/work_directory.h"

namespace kestrova::render {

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
                                                             const std::optional<PreviewCut>& preview_cut);

class SegmentPipeline {
 public:
  SegmentPipeline(RenderRun& run, FrameFeed& feed, PieceSink& pieces);
  ~SegmentPipeline();
  SegmentPipeline(const SegmentPipeline&) = delete;
  SegmentPipeline& operator=(const SegmentPipeline&) = delete;

  // Runs until every segment is a piece, or the first failure or stop. A run that cannot go on
  // (a tool failed, or a stop that keeps the work) still encodes the segments already restored.
  core::Status run();

  std::uint32_t total_frames() const;
  // Frames given the restored picture of a frame before them instead of being restored.
  std::uint32_t reused_frames() const;
  std::uint32_t total_outputs() const;

 private:
  class PipelineSteps;
  std::unique_ptr<PipelineSteps> steps_;
};

}  // namespace kestrova::render
