#pragma once
// The key that names a render's kept work: what the source is and how it is rendered. A local
// render keeps its state under it; a render on a cluster names its shared folder by it. Keys
// already written in state folders and shared folders must keep matching: the text of a key for
// the same job never changes.

#include <cstdint>
#include <optional>

#include "core/json.h"
#include "platform/file_system.h"
#include "render/render_job.h"

namespace kestrova::render {

// Changes whenever the engine's frames, pieces or state would come out differently.
inline constexpr const char* kRenderEngineVersion = "kestrova-segments-2";

// How a key tells its source apart: on this machine by its device and inode besides its size and
// modification time; on a folder that several machines share by its path, size and modification
// time alone, since device and inode differ from machine to machine.
enum class SourceIdentity { ThisMachine, SharedFolder };

struct RenderKeyInputs {
  SourceIdentity identity = SourceIdentity::ThisMachine;
  // The segment size the key names: as asked (none: chosen from the frame size) for a local render,
  // as planned for a shared one.
  std::optional<std::uint32_t> segment_frames;
  // The render gives film on tape its own frames back (other frames than a deinterlaced render).
  bool film = false;
};

// None when the source cannot be identified.
std::optional<core::Json> render_key(const RenderJob& job, const RenderKeyInputs& inputs);

// The key of a local render of the job: its segment size as asked.
inline std::optional<core::Json> local_render_key(const RenderJob& job, bool film = false) {
  return render_key(job, {.segment_frames = job.segment_frames, .film = film});
}

// A file's identity on this machine, as a local key holds it.
core::Json identity_of(const platform::FileIdentity& file);

}  // namespace kestrova::render
