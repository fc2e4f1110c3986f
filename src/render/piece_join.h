#pragma once
// The last step of a full render: its finished pieces joined into the output.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/cancel_flag.h"
#include "core/result.h"
#include "media/stream_plan.h"
#include "render/pending_output.h"
#include "render/render_job.h"
#include "render/render_plan.h"

namespace kestrova::render {

namespace fs = std::filesystem;

// What a join works with.
struct PieceJoin {
  const RenderJob& job;
  const RenderPlan& plan;
  const media::StreamPlan& streams;
  double encode_fps;
  const std::string& ffmpeg;
  const core::CancelFlag& cancel;
  const RenderProfile& profile;
};

// Joins `pieces` (each with its number of restored frames, in order) without re-encoding and adds
// the source's sound, subtitles, chapters and metadata, into the output's temporary name. The
// pieces are listed for ffmpeg's concat reader in `list`.
core::Status join_pieces(const PieceJoin& join, const std::vector<std::pair<fs::path, std::uint32_t>>& pieces,
                         const fs::path& list, const PendingOutput& output);

}  // namespace kestrova::render
