#pragma once
// The arguments the render commands share after their first ones, read before any work starts,
// exactly as the command table reads them.

#include "app/command_arguments.h"
#include "core/result.h"
#include "render/render_job.h"

namespace kestrova::app {

// scale, deinterlace, ivtc (optional: true), preset and targetFps, in the table's order. The first missing or ill-typed
// one gives the error the command answers with.
core::Result<render::RenderSettings> read_render_settings(const ArgumentReader& args);

// The full render's own optional arguments (the page never sends them): whether to pick up an
// earlier run ("resume") and the segment length ("segmentFrames").
core::Status read_full_render_settings(const ArgumentReader& args, render::RenderSettings& settings);

}  // namespace kestrova::app
