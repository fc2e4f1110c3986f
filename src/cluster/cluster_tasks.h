#pragma once
// The three tasks of a render whose segments run apart, on the machines of a cluster: taking the
// source's frames once, restoring one segment, and joining the pieces. The segments are planned
// exactly as a local render plans them; each is restored and encoded by a task of its own into a
// shared folder, and the assembly joins them as a local render does, so the file comes out the
// same.

#include <cstdint>
#include <string>

#include "cluster/shared_render.h"
#include "core/result.h"
#include "render/render_engine.h"
#include "render/render_job.h"

namespace kestrova::cluster {

// Plans a full render for restoring apart: its output, its segments and its key. The number of
// frames, and so of segments, is estimated from the duration and rate until the frames are taken.
core::Result<SharedRenderPlan> plan_shared_render(const render::RenderJob& job);

// The job a shared plan renders (the same on every machine).
core::Result<render::RenderJob> job_of(const SharedRenderPlan& plan);

// Takes the source's frames once, with the very run a local render makes, into the folder's chunk
// files, and records how many there are.
core::Result<FrameCount> extract_shared_frames(const SharedRenderFolder& folder,
                                               const render::RenderCallbacks& callbacks);

// Restores segment `index` of the folder's render, from its chunks, into its piece and record.
core::Status render_shared_segment(const SharedRenderFolder& folder, std::uint32_t index,
                                   const render::RenderCallbacks& callbacks);

// Joins the folder's finished pieces into the render's output with the source's sound, subtitles,
// chapters and metadata. Returns the output's path.
core::Result<std::string> assemble_shared_render(const SharedRenderFolder& folder,
                                                 const render::RenderCallbacks& callbacks);

}  // namespace kestrova::cluster
