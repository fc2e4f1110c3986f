#pragma once
// The whole-video render: 4x super-resolution (kept at 4x or brought to 2x), or motion smoothing.

#include <cstdint>
#include <optional>
#include <string>

#include "core/cancel_flag.h"
#include "core/result.h"
#include "pipeline/render_progress.h"

namespace kestrova::pipeline {

// Returns the path of the finished output file. `notice` hears what the output leaves out and why
// (streams MP4 cannot hold).
core::Result<std::string> render_full_video(const std::string& input_path,
                                                       const std::string& output_path, std::uint32_t scale,
                                                       bool deinterlace, const std::optional<std::string>& preset,
                                                       std::optional<double> target_fps,
                                                       const ProgressCallback& progress,
                                                       const core::CancelFlag& cancel_flag,
                                                       const NoticeCallback& notice = {});

}  // namespace kestrova::pipeline
