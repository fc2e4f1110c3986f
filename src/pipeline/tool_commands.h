#pragma once
// The command lines of the tools a render runs, each argument a separate element. ffmpeg always
// runs quietly (no banner, no statistics, errors only) and never reads its input.

#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/render_plan.h"
#include "pipeline/stream_plan.h"

namespace kestrova::pipeline {

namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

// Preview: the unprocessed three-second clip of the source, in the output's colours and shape.
Arguments preview_segment_arguments(const std::string& source, double start_sec, const RenderPlan& plan,
                                    const fs::path& clip);

// Preview: the same three seconds as JPEG frames.
Arguments preview_extraction_arguments(const std::string& source, double start_sec, const RenderPlan& plan,
                                       const fs::path& in_folder);

// Full render: every frame of the source.
Arguments full_extraction_arguments(const std::string& source, const RenderPlan& plan, const fs::path& in_folder);

Arguments interpolator_arguments(const fs::path& in_folder, const fs::path& out_folder, std::uint32_t target_count,
                                 const fs::path& tool_directory);

Arguments upscaler_arguments(const fs::path& in_folder, const fs::path& out_folder, const std::string& model,
                             const fs::path& tool_directory);

// Preview: the restored clip (no sound).
Arguments preview_encode_arguments(const RenderPlan& plan, std::uint32_t scale, const fs::path& out_folder,
                                   const fs::path& clip);

// Full render: the `frames` restored frames with the source's sound, subtitles, chapters and
// metadata, written as MP4 to `output`. The output ends with the picture: ffmpeg's "-shortest" cuts
// the end of the picture off while the encoder still holds frames back (over a second and a half
// with x264's look-ahead), so the picture's own length bounds the output instead, and sound that
// runs longer is cut there.
Arguments full_encode_arguments(const RenderPlan& plan, std::uint32_t scale, const StreamPlan& streams,
                                const fs::path& out_folder, const std::string& source, const fs::path& output,
                                std::uint32_t frames);

}  // namespace kestrova::pipeline
