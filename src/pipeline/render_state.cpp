/*
 * Keeps a render's progress on disk so that a later run can pick it up. render_key describes the
 * source and settings as JSON, open() hashes that key into a folder name, and save() and load()
 * write and read the list of finished pieces in that folder's state file. The full key is stored
 * beside the list and compared on loading, so the hash only has to find the folder. Clean-up reads
 * the same file to decide which folders to delete.
 */
#include "pipeline/render_state.h"

#include <fstream>
#include <sstream>

#include "platform/file_system.h"
#include "platform/platform.h"

namespace kestrova::pipeline {
namespace {

using core::Json;

constexpr const char* kStateFile = "state.json";

// Both the key and the later check in source_changed are built here, so they compare like with
// like; adding or renaming a member makes every saved state count as changed.
Json identity_of(const platform::FileIdentity& file) {
  return Json{{"device", file.device}, {"inode", file.inode}, {"size", file.size}, {"modified_ns", file.modified_ns}};
}

// A saved state's source is gone or different from when the state was made.
bool source_changed(const Json& state) {
  try {
    const Json& key = state.at("key");
    auto file = platform::identify_file(key.at("source").get<std::string>());
    return !file || identity_of(*file) != key.at("identity");
  } catch (const Json::exception&) {
    // A state whose key lacks a member or holds the wrong type counts as changed, which lets
    // remove_stale_states delete it.
    return true;
  }
}

}  // namespace

// FNV-1a of the key's text.
std::string key_folder_name(const Json& key) {
  std::uint64_t hash = 1469598103934665603ULL;
  // Bytes are read as unsigned because a signed char above 127 would be sign-extended and flip the
  // upper bits of the hash. The multiplication wraps modulo 2^64.
  for (unsigned char byte : core::to_json_text(key)) {
    hash ^= byte;
    hash *= 1099511628211ULL;
  }
  // Sixteen hexadecimal digits and the terminating zero.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

Json to_json(const FinishedPiece& piece) {
  return Json{{"index", piece.index},
              {"first", piece.first},
              {"count", piece.count},
              {"outputs", piece.outputs},
              {"last", piece.last}};
}

std::optional<FinishedPiece> finished_piece_from(const Json& json) {
  try {
    return FinishedPiece{json.at("index").get<std::uint32_t>(), json.at("first").get<std::uint32_t>(),
                         json.at("count").get<std::uint32_t>(), json.at("outputs").get<std::uint32_t>(),
                         json.at("last").get<bool>()};
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

std::optional<Json> read_json_object(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  // The last argument turns parse exceptions off, so broken text comes back as a discarded value
  // and is tested below.
  Json parsed = Json::parse(text.str(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

std::uint32_t RenderState::frames_done() const {
  std::uint32_t frames = 0;
  for (const auto& piece : pieces) frames += piece.count;
  return frames;
}

std::uint32_t RenderState::outputs_done() const {
  std::uint32_t outputs = 0;
  for (const auto& piece : pieces) outputs += piece.outputs;
  return outputs;
}

std::optional<Json> render_key(const RenderJob& job) {
  std::error_code error;
  fs::path absolute = fs::absolute(job.source, error);
  auto file = platform::identify_file(job.source);
  if (error || !file) return std::nullopt;
  // The path is made absolute and normalised so that "a/../b.mp4" and "b.mp4" from the same folder
  // give one key. Unset options are stored as null, which keeps them distinct from any number. The
  // preset is dereferenced unchecked, so the job must have one.
  return Json{{"engine", kRenderEngineVersion},
              {"source", absolute.lexically_normal().string()},
              {"identity", identity_of(*file)},
              {"preset", job.preset->id},
              {"scale", job.scale},
              {"deinterlace", job.deinterlace},
              {"target_fps", job.target_fps ? Json(*job.target_fps) : Json(nullptr)},
              {"segment_frames", job.segment_frames ? Json(*job.segment_frames) : Json(nullptr)}};
}

fs::path renders_folder() { return platform::user_cache_directory() / "kestrova" / "renders"; }

core::Result<RenderStateStore> RenderStateStore::open(const fs::path& renders, const Json& key) {
  fs::path folder = renders / key_folder_name(key);
  std::error_code error;
  // An existing folder is not an error, which is how a repeated render gets back to its earlier
  // pieces.
  fs::create_directories(folder, error);
  if (error) return core::make_error(error.message());
  return RenderStateStore(folder, key);
}

fs::path RenderStateStore::piece_path(std::uint32_t index) const {
  char name[32];
  std::snprintf(name, sizeof name, "piece_%06u.mp4", index);
  return folder_ / name;
}

std::optional<RenderState> RenderStateStore::load() const {
  auto json = read_json_object(folder_ / kStateFile);
  if (!json || !json->contains("key") || (*json)["key"] != key_) return std::nullopt;
  RenderState state;
  state.key = key_;
  try {
    state.segment_frames = json->at("segment_frames").get<std::uint32_t>();
    for (const Json& entry : json->at("pieces")) {
      // With saved indexes 0, 1 and 3, the third entry meets a list of size 2 and ends the loop,
      // so next_segment() gives 2.
      auto piece = finished_piece_from(entry);
      // Only an unbroken run of pieces from the start, each still on disk, counts.
      if (!piece || piece->index != state.pieces.size() || !platform::path_exists(piece_path(piece->index))) break;
      state.pieces.push_back(*piece);
    }
  } catch (const Json::exception&) {
    // A missing segment length or piece list discards the whole state, whereas a bad entry above
    // only ends the run of pieces.
    return std::nullopt;
  }
  return state;
}

// load() checks only that a piece's file exists, not what it holds, so a piece must be fully
// written before a state that lists it is saved.
core::Status RenderStateStore::save(const RenderState& state) const {
  Json pieces = Json::array();
  for (const auto& piece : state.pieces) pieces.push_back(to_json(piece));
  Json json{{"key", key_}, {"segment_frames", state.segment_frames}, {"pieces", pieces}};
  return platform::write_file_atomically(folder_ / kStateFile, core::to_json_text(json));
}

void RenderStateStore::remove() const {
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

void remove_stale_states(const fs::path& renders, std::chrono::system_clock::time_point now,
                         std::chrono::hours max_age) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(renders, error)) {
    fs::path state = entry.path() / kStateFile;
    // The age is that of the state file, so each save renews it. A folder without one sets the
    // error and counts as too old; this includes a folder that open() has just made and nothing
    // has been saved to yet.
    auto written = fs::last_write_time(state, error);
    bool too_old = error || std::chrono::file_clock::to_sys(written) < now - max_age;
    auto json = read_json_object(state);
    if (too_old || !json || source_changed(*json)) {
      std::error_code ignored;
      fs::remove_all(entry.path(), ignored);
    }
  }
}

}  // namespace kestrova::pipeline
