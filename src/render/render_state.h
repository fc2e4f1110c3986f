#pragma once
// What a full render has finished, kept between runs so that a render stopped by a crash, kill -9,
// a reboot, a full disk or the system's SIGTERM goes on from its finished segments when the same
// source is rendered again with the same settings.
//
// Each render has a folder of its own under the user's cache folder
// ($XDG_CACHE_HOME/kestrova/renders/<key>): "state.json" (saved crash-safely), the finished
// pieces (the compressed video of each segment), and "lock", which the running render holds for
// as long as it runs, so that a second render of the same key refuses instead of overwriting the
// first one's pieces. The key covers the source's identity (device, inode, size, modification
// time), every setting that changes the frames, and the engine's version.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "platform/owner_lock.h"
#include "render/render_job.h"
#include "render/render_key.h"
#include "render/segment_plan.h"

namespace kestrova::render {

namespace fs = std::filesystem;

// How a refusal to render what another process is rendering begins.
inline constexpr const char* kRenderBusyText = "Another Kestrova";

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
  std::vector<FinishedPiece> pieces;  // by segment number; a segment found damaged leaves a gap

  bool has(std::uint32_t index) const;
  // The first segment not finished, and its first frame: a run goes on from there.
  std::uint32_t first_missing_segment() const;
  std::uint32_t first_missing_frame() const;
  std::uint32_t frames_done() const;
  std::uint32_t outputs_done() const;
  // Every segment up to the last one is finished.
  bool complete() const;
  // Adds a piece in its place.
  void add(const FinishedPiece& piece);
  void remove(std::uint32_t index);
};

core::Json to_json(const FinishedPiece& piece);
std::optional<FinishedPiece> finished_piece_from(const core::Json& json);

// A stable folder name for a key (the key itself is kept inside and compared).
std::string key_folder_name(const core::Json& key);

// The folder that holds every render's state: <user cache folder>/kestrova/renders.
fs::path renders_folder();

class RenderStateStore {
 public:
  // The state folder of a render with this key (made when missing), locked for this process. The
  // error is the operating system's text, or the refusal when another process renders the same
  // key: "Another Kestrova (process 4711) is already rendering this video with these settings".
  static core::Result<RenderStateStore> open(const fs::path& renders, const core::Json& key);

  const fs::path& folder() const { return folder_; }
  fs::path piece_path(std::uint32_t index) const;

  // The state saved by an earlier run of the same render, if it can be read and belongs to this
  // key; only pieces whose file is there and not empty.
  std::optional<RenderState> load() const;
  core::Status save(const RenderState& state) const;
  // Deletes the state and every piece, keeping the lock.
  void clear() const;
  // Deletes the whole folder (the render is done, or cancelled).
  void remove();

 private:
  RenderStateStore(fs::path folder, core::Json key, platform::OwnerLock lock)
      : folder_(std::move(folder)), key_(std::move(key)), lock_(std::move(lock)) {}
  fs::path folder_;
  core::Json key_;
  platform::OwnerLock lock_;
};

// What is kept of earlier renders: states last touched more than `max_age` ago, states whose
// source exists with another identity (a source that is not reachable now, on an unplugged drive
// or an unmounted share, keeps its state), and beyond `size_cap` the oldest states, are removed.
// A render that is running (its lock held) is never touched.
struct KeptRendersLimits {
  std::chrono::hours max_age = std::chrono::hours(24 * 14);
  std::uintmax_t size_cap = std::uintmax_t{20} << 30;  // 20 GiB of pieces
};
void remove_stale_states(const fs::path& renders, std::chrono::system_clock::time_point now,
                         const KeptRendersLimits& limits = {});

// Removes every kept render that is not running (`kestrova clean`).
struct RemovedStates {
  std::uint32_t count = 0;
  std::uintmax_t bytes = 0;
};
RemovedStates remove_all_states(const fs::path& renders);

}  // namespace kestrova::render
