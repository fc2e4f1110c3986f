/*
 * Keeps the finished pieces of a render on disk so that a later run with the same key can go on
 * from them. Opening a store makes the folder named by the key's hash and takes its lock; load
 * then gives back the recorded pieces whose files are still there, and save replaces the record.
 * The clean-up functions go through the folders of other renders too, and delete one only after
 * taking its lock, so a folder in use stays.
 */
#include "render/render_state.h"

#include <algorithm>

#include "platform/file_system.h"
#include "platform/os_error.h"
#include "platform/platform.h"

namespace kestrova::render {
namespace {

using core::Json;

constexpr const char* kStateFile = "state.json";
constexpr const char* kLockFile = "lock";

// A saved state's source is there, but not the file it was made from. A source that cannot be
// reached at all (an unplugged drive, an unmounted share) has not changed.
bool source_changed(const Json& state) {
  try {
    const Json& key = state.at("key");
    const fs::path source = key.at("source").get<std::string>();
    std::error_code error;
    if (!fs::exists(fs::symlink_status(source, error)) && !error) return false;
    auto file = platform::identify_file(source);
    return file && identity_of(*file) != key.at("identity");
  } catch (const Json::exception&) {
    // A state without a readable key counts as changed and is cleaned up. A key made for a shared
    // folder holds no "identity", so it ends here too once its source can be identified.
    return true;
  }
}

// Counts only regular files directly in the folder, not those in subfolders; a folder that cannot
// be listed gives 0.
std::uintmax_t folder_size(const fs::path& folder) {
  std::uintmax_t total = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::error_code ignored;
    if (entry.is_regular_file(ignored)) total += entry.file_size(ignored);
  }
  return total;
}

// Everything in the folder but its lock file.
void clear_folder(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    // The caller holds the lock through this file. Deleting it here would let another render make
    // a new one and lock it while the old lock is still held.
    if (entry.path().filename() == kLockFile) continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

// Deletes the folder while holding its lock, last the lock file, then the folder itself only when
// it is empty: a render of the same key that starts meanwhile makes a new lock file, which keeps
// the folder for it.
void remove_locked_folder(const fs::path& folder, platform::OwnerLock lock) {
  clear_folder(folder);
  std::error_code ignored;
  fs::remove(folder / kLockFile, ignored);
  { platform::OwnerLock released = std::move(lock); }
  fs::remove(folder, ignored);
}

// Removes a state folder that no running render holds; its size, or none when it is in use.
std::optional<std::uintmax_t> remove_if_idle(const fs::path& folder) {
  auto attempt = platform::OwnerLock::try_acquire(folder / kLockFile);
  // A failed attempt and a lock held elsewhere are treated alike: the folder stays.
  if (!attempt || !std::holds_alternative<platform::OwnerLock>(attempt.value())) return std::nullopt;
  // Measured before the deletion, since the callers add up or subtract the bytes freed.
  std::uintmax_t size = folder_size(folder);
  remove_locked_folder(folder, std::get<platform::OwnerLock>(std::move(attempt.value())));
  return size;
}

struct KeptState {
  fs::path folder;
  fs::file_time_type written;
  std::uintmax_t size = 0;
};

std::string held_text(const std::optional<platform::ProcessOwner>& holder) {
  std::string process = holder ? " (process " + std::to_string(holder->pid) + ")" : std::string();
  return kRenderBusyText + process + " is already rendering this video with these settings";
}

}  // namespace

// FNV-1a of the key's text.
std::string key_folder_name(const Json& key) {
  std::uint64_t hash = 1469598103934665603ULL;
  for (unsigned char byte : core::to_json_text(key)) {
    hash ^= byte;
    hash *= 1099511628211ULL;
  }
  // Sixteen hex digits, padded with zeros, and the terminating null. Keys that hash alike share a
  // folder and its lock; load tells them apart by comparing the whole key.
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

// One missing or wrongly typed field gives none, so that no piece is taken over with a made-up
// value.
std::optional<FinishedPiece> finished_piece_from(const Json& json) {
  try {
    return FinishedPiece{json.at("index").get<std::uint32_t>(), json.at("first").get<std::uint32_t>(),
                         json.at("count").get<std::uint32_t>(), json.at("outputs").get<std::uint32_t>(),
                         json.at("last").get<bool>()};
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

bool RenderState::has(std::uint32_t index) const {
  return std::any_of(pieces.begin(), pieces.end(),
                     [index](const FinishedPiece& piece) { return piece.index == index; });
}

// The lowest index without a piece, so also the number of pieces in the unbroken run from 0: with
// 0, 1 and 3 finished it is 2.
std::uint32_t RenderState::first_missing_segment() const {
  std::uint32_t index = 0;
  while (has(index)) ++index;
  return index;
}

// Counts frames only up to the first gap. With pieces 0, 1 and 3 of 240 frames each it gives 480,
// while frames_done gives 720.
std::uint32_t RenderState::first_missing_frame() const {
  std::uint32_t frames = 0;
  for (const auto& piece : pieces) {
    if (piece.index < first_missing_segment()) frames += piece.count;
  }
  return frames;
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

bool RenderState::complete() const {
  auto last = std::find_if(pieces.begin(), pieces.end(), [](const FinishedPiece& piece) { return piece.last; });
  // Having the last piece is not enough, because pieces may finish out of order. With last index 4
  // the first missing segment must be 5; if piece 2 is absent it is 2, and the render is not
  // complete.
  return last != pieces.end() && first_missing_segment() > last->index;
}

// Replaces a piece of the same index and inserts before the first higher one, so pieces added this
// way stay unique and in ascending order.
void RenderState::add(const FinishedPiece& piece) {
  remove(piece.index);
  auto place = std::find_if(pieces.begin(), pieces.end(),
                            [&piece](const FinishedPiece& other) { return other.index > piece.index; });
  pieces.insert(place, piece);
}

void RenderState::remove(std::uint32_t index) {
  std::erase_if(pieces, [index](const FinishedPiece& piece) { return piece.index == index; });
}

fs::path renders_folder() { return platform::user_cache_directory() / "kestrova" / "renders"; }

core::Result<RenderStateStore> RenderStateStore::open(const fs::path& renders, const Json& key) {
  fs::path folder = renders / key_folder_name(key);
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return core::make_error(platform::os_error_text(error.value()));
  // The folder must exist before its lock file can be made in it. Nothing in it is read or changed
  // until the lock is held.
  auto attempt = platform::OwnerLock::try_acquire(folder / kLockFile);
  if (!attempt) return core::make_error(attempt.error());
  if (auto* held = std::get_if<platform::OwnerLock::Held>(&attempt.value())) {
    return core::make_error(held_text(held->holder));
  }
  // The lock moves into the store, so the folder stays claimed between load, save and remove.
  return RenderStateStore(folder, key, std::get<platform::OwnerLock>(std::move(attempt.value())));
}

fs::path RenderStateStore::piece_path(std::uint32_t index) const {
  char name[32];
  std::snprintf(name, sizeof name, "piece_%06u.mp4", index);
  return folder_ / name;
}

std::optional<RenderState> RenderStateStore::load() const {
  auto json = core::read_json_object(folder_ / kStateFile);
  // The whole key is compared, not just the folder name, so a state saved for another key is never
  // continued.
  if (!json || !json->contains("key") || (*json)["key"] != key_) return std::nullopt;
  RenderState state;
  state.key = key_;
  try {
    state.segment_frames = json->at("segment_frames").get<std::uint32_t>();
    for (const Json& entry : json->at("pieces")) {
      auto piece = finished_piece_from(entry);
      if (!piece) continue;
      auto file = platform::identify_file(piece_path(piece->index));
      // The record alone is not trusted: a piece whose file is gone or empty is left out and so
      // counts as missing. A damaged entry costs only its own piece, but a missing
      // "segment_frames" or "pieces" discards the whole state.
      if (file && file->size > 0) state.add(*piece);
    }
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  return state;
}

core::Status RenderStateStore::save(const RenderState& state) const {
  Json pieces = Json::array();
  for (const auto& piece : state.pieces) pieces.push_back(to_json(piece));
  Json json{{"key", key_}, {"segment_frames", state.segment_frames}, {"pieces", pieces}};
  // Written atomically, so that an interrupted save does not leave a half-written record.
  return platform::write_file_atomically(folder_ / kStateFile, core::to_json_text(json));
}

void RenderStateStore::clear() const { clear_folder(folder_); }

void RenderStateStore::remove() {
  // An empty folder path marks a store already removed, which makes a second call harmless. The
  // lock is gone by then, and paths built from the empty folder would be relative, so do not save
  // afterwards.
  if (folder_.empty()) return;
  remove_locked_folder(folder_, std::move(lock_));
  folder_.clear();
}

// Works in two passes: first states that are too old, unreadable or made from a changed source go,
// then the oldest of the rest until the total fits the cap.
void remove_stale_states(const fs::path& renders, std::chrono::system_clock::time_point now,
                         const KeptRendersLimits& limits) {
  std::vector<KeptState> kept;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(renders, error)) {
    // Folders in use are skipped, and their size does not count towards the cap.
    if (platform::OwnerLock::is_held(entry.path() / kLockFile)) continue;
    fs::path state = entry.path() / kStateFile;
    std::error_code unreadable;
    auto written = fs::last_write_time(state, unreadable);
    // A folder whose state file has no readable time, such as one without a state file, counts as
    // too old.
    bool too_old = unreadable || std::chrono::file_clock::to_sys(written) < now - limits.max_age;
    auto json = core::read_json_object(state);
    if (too_old || !json || source_changed(*json)) {
      remove_if_idle(entry.path());
      continue;
    }
    kept.push_back({entry.path(), written, folder_size(entry.path())});
  }
  std::uintmax_t total = 0;
  for (const auto& state : kept) total += state.size;
  std::sort(kept.begin(), kept.end(), [](const KeptState& a, const KeptState& b) { return a.written < b.written; });
  for (const auto& state : kept) {
    // With sizes 4, 3 and 5 from oldest to newest and a cap of 8, the total of 12 drops to 8 after
    // the first removal, and the loop stops.
    if (total <= limits.size_cap) break;
    // A folder locked since the first pass stays and keeps its share of the total, so newer ones
    // may go instead. The min guards against wrapping if a folder has grown since it was measured.
    if (auto removed = remove_if_idle(state.folder)) total -= std::min(total, *removed);
  }
}

RemovedStates remove_all_states(const fs::path& renders) {
  RemovedStates removed;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(renders, error)) {
    if (!entry.is_directory(error)) continue;
    // Only folders really taken are counted; one in use adds nothing to the result.
    if (auto size = remove_if_idle(entry.path())) {
      ++removed.count;
      removed.bytes += *size;
    }
  }
  return removed;
}

}  // namespace kestrova::render
