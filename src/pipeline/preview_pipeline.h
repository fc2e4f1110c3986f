/*
 * Declares the single call that makes the preview; it blocks until both clips are ready or a step
 * fails.
 */
#pragma once
// The three-second before-and-after preview.

#include <cstdint>
#include <optional>
#include <string>

#include "core/cancel_flag.h"
#include "core/records.h"
#include "core/result.h"
#include "pipeline/render_progress.h"

namespace kestrova::pipeline {

// On success the returned paths lie in a temporary folder that this call leaves on disk.
// `start_sec` is the position in the source, in seconds.
core::Result<core::PreviewOutput> render_preview_clips(const std::string& input_path, double start_sec,
                                                         std::uint32_t scale, bool deinterlace,
                                                         const std::optional<std::string>& preset,
                                                         std::optional<double> target_fps,
                                                         const ProgressCallback& progress,
                                                         const core::CancelFlag& cancel_flag);

}  // namespace kestrova::pipeline
