#pragma once
// The command lines of the tools a render runs, each argument a separate element. ffmpeg always
// runs quietly (no banner, no statistics, errors only) and never reads its input.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "media/stream_plan.h"
#include "render/render_plan.h"

namespace kestrova::render {

namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

// Where a preview's three seconds are cut: the file is opened at `from` (a seek that trusts the
// file's index of seek points) and `skip` seconds are decoded and dropped before the three seconds
// begin. Opening a while before the wanted moment means decoding starts from a real keyframe even
// where the index lies or has none, so the cut shows exactly what a player shows from there.
struct PreviewCut {
  double from = 0.0;
  double skip = 0.0;
};

// `lead` seconds before the start (from the file's start when that is nearer), both times with
// two decimals.
PreviewCut preview_cut(double start_sec, double lead);

// Preview: the unprocessed three-second clip of the source, in the output's colours and shape.
Arguments preview_segment_arguments(const std::string& source, const PreviewCut& cut, const RenderPlan& plan,
                                    const fs::path& clip);

// The source's frames as a stream of JPEG pictures on standard output, from frame `first_frame`
// on; the preview takes its three seconds where `cut` says.
Arguments frame_extraction_arguments(const std::string& source, const RenderPlan& plan, std::uint32_t first_frame,
                                     std::optional<PreviewCut> cut);

Arguments interpolator_arguments(const fs::path& in_folder, const fs::path& out_folder, std::uint32_t target_count,
                                 const fs::path& tool_directory);

Arguments upscaler_arguments(const fs::path& in_folder, const fs::path& out_folder, const std::string& model,
                             const fs::path& tool_directory);

// One segment's restored frames, `outputs` of them from `first_number` on, encoded as a piece of
// video without sound (the preview's restored clip is its one piece).
Arguments piece_encode_arguments(const RenderPlan& plan, std::uint32_t scale, double encode_fps, const fs::path& frames,
                                 std::uint32_t first_number, std::uint32_t outputs, const char* bitrate,
                                 const fs::path& piece);

// The finished pieces (listed in `piece_list` for ffmpeg's concat reader) joined without
// re-encoding, with the source's sound, subtitles, chapters and metadata, written as MP4 to
// `output`. The output ends with the picture (`picture_end` seconds): sound that runs longer is
// cut there.
Arguments assembly_arguments(const RenderPlan& plan, const media::StreamPlan& streams, const fs::path& piece_list,
                             const std::string& source, const fs::path& output, double picture_end);

// The piece list for ffmpeg's concat reader: each piece with its exact length, so that joins add
// no drift (the reader would otherwise take lengths rounded to milliseconds from the files).
std::string piece_list_text(const std::vector<std::pair<fs::path, double>>& pieces);

}  // namespace kestrova::render
