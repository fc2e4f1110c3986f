#pragma once
// The three-second before-and-after preview.

#include <cstdint>
#include <optional>
#include <string>

#include "lib/app_state.h"
#include "lib/records.h"
#include "lib/result.h"
#include "pipeline/render_progress.h"

namespace kestrova::pipeline {

lib::Result<lib::PreviewOutput> render_preview_clips(const std::string& input_path, double start_sec,
                                                         std::uint32_t scale, bool deinterlace,
                                                         const std::optional<std::string>& preset,
                                                         std::optional<double> target_fps,
                                                         const ProgressCallback& progress,
                                                         const lib::CancelFlag& cancel_flag);

}  // namespace kestrova::pipeline
