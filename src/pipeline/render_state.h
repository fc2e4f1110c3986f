#pragma once
// What a full render has finished, kept between runs so that a render stopped by a crash, kill -9,
// a reboot or a full disk goes on from its last finished segment when the same source is rendered
// again with the same settings.
//
// Each render has a folder of its own under the user's cache folder
// ($XDG_CACHE_HOME/kestrova/renders/<key>): "state.json" (saved crash-safely) and the finished
// pieces, the compressed video of each segment. The key covers the source's identity (device,
// inode, size, modification time), every setting that changes the frames, and the engine's version.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "pipeline/render_job.h"
#include "pipeline/segment_plan.h"

namespace kestrova::pipeline {

namespace fs = std::filesystem;

// Changes whenever the engine's frames, pieces or state would come out differently.
inline constexpr const char* kRenderEngineVersion = "kestrova-segments-1";

struct FinishedPiece {
  std::uint32_t index = 0;    // the segment's number
  std::uint32_t first = 0;    // its first input frame
  std::uint32_t count = 0;    // its input frames
  std::uint32_t outputs = 0;  // its restored frames
  bool last = false;
};

struct RenderState {
  core::Json key;
  std::uint32_t segment_frames = 0;
  std::vector<FinishedPiece> pieces;  // in order, from the first segment on, without gaps

  // Where the next segment starts, and how much of the render is done.
  std::uint32_t next_segment() const { return static_cast<std::uint32_t>(pieces.size()); }
  std::uint32_t frames_done() const;
  std::uint32_t outputs_done() const;
  bool complete() const { return !pieces.empty() && pieces.back().last; }
};

core::Json to_json(const FinishedPiece& piece);
std::optional<FinishedPiece> finished_piece_from(const core::Json& json);

// A stable folder name for a key (the key itself is kept inside and compared).
std::string key_folder_name(const core::Json& key);

// A JSON object read from a file; none when it is missing, unreadable or not an object.
std::optional<core::Json> read_json_object(const fs::path& file);

// The key: what the source is and how it is rendered. None when the source cannot be identified.
std::optional<core::Json> render_key(const RenderJob& job);

// The folder that holds every render's state: <user cache folder>/kestrova/renders.
fs::path renders_folder();

class RenderStateStore {
 public:
  // The state folder of a render with this key (made when missing). The error is the operating
  // system's text.
  static core::Result<RenderStateStore> open(const fs::path& renders, const core::Json& key);

  const fs::path& folder() const { return folder_; }
  fs::path piece_path(std::uint32_t index) const;

  // The state saved by an earlier run of the same render, if it can be read and belongs to this key.
  std::optional<RenderState> load() const;
  core::Status save(const RenderState& state) const;
  // Deletes the state and every piece.
  void remove() const;

 private:
  explicit RenderStateStore(fs::path folder, core::Json key) : folder_(std::move(folder)), key_(std::move(key)) {}
  fs::path folder_;
  core::Json key_;
};

// Removes states last touched before `now - max_age`, and states whose source has changed or gone.
void remove_stale_states(const fs::path& renders, std::chrono::system_clock::time_point now,
                         std::chrono::hours max_age = std::chrono::hours(24 * 14));

}  // namespace kestrova::pipeline
