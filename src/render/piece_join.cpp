/*
 * Joins the finished pieces into one output: it works out each piece's length from its frame
 * count, writes the list file, then runs ffmpeg on that list and the source. The result goes to
 * the output's temporary name, and committing it is left to the caller.
 */
#include "render/piece_join.h"

#include "media/error_tail.h"
#include "media/tool_run.h"
#include "platform/file_system.h"
#include "render/tool_commands.h"

namespace kestrova::render {

using core::make_error;

core::Status join_pieces(const PieceJoin& join, const std::vector<std::pair<fs::path, std::uint32_t>>& pieces,
                         const fs::path& list, const PendingOutput& output) {
  std::vector<std::pair<fs::path, double>> timed;
  std::uint32_t total_outputs = 0;
  for (const auto& [path, outputs] : pieces) {
    timed.emplace_back(path, outputs / join.encode_fps);
    total_outputs += outputs;
  }
  if (auto written = platform::write_file_atomically(list, piece_list_text(timed)); !written) {
    return make_error(media::with_reason(join.profile.encode_failed, written.error()));
  }
  // Dividing the total once avoids adding up rounding from each piece. With a delay of 0.5 and 480
  // frames at 24 fps, the picture ends at 20.5 seconds.
  double picture_end = join.plan.picture_delay + total_outputs / join.encode_fps;
  auto assembled = media::run_tool(
      join.ffmpeg, assembly_arguments(join.plan, join.streams, list, join.job.source, output.temporary(), picture_end),
      join.cancel);
  return media::status_of(assembled,
                          {"Failed to spawn encoder", "", join.profile.encode_failed, join.profile.cancel_message});
}

}  // namespace kestrova::render
