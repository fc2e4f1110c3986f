#include "render/render_key.h"

#include <filesystem>

namespace kestrova::render {

using core::Json;

Json identity_of(const platform::FileIdentity& file) {
  return Json{{"device", file.device}, {"inode", file.inode}, {"size", file.size}, {"modified_ns", file.modified_ns}};
}

std::optional<Json> render_key(const RenderJob& job, const RenderKeyInputs& inputs) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(job.source, error);
  auto file = platform::identify_file(job.source);
  if (error || !file) return std::nullopt;
  Json key{{"engine", kRenderEngineVersion}, {"source", absolute.lexically_normal().string()}};
  if (inputs.identity == SourceIdentity::ThisMachine) {
    key["identity"] = identity_of(*file);
  } else {
    key["size"] = file->size;
    key["modified_ns"] = file->modified_ns;
  }
  key["preset"] = job.preset->id;
  key["scale"] = job.scale;
  key["deinterlace"] = job.deinterlace;
  key["target_fps"] = job.target_fps ? Json(*job.target_fps) : Json(nullptr);
  key["segment_frames"] = inputs.segment_frames ? Json(*inputs.segment_frames) : Json(nullptr);
  // Named only when it holds, so that the keys of every other render stay as they were.
  if (inputs.film) key["film"] = true;
  // Every frame restored gives other pieces where a held picture carries noise.
  if (!job.reuse_held_pictures) key["reuse"] = false;
  return key;
}

}  // namespace kestrova::render
