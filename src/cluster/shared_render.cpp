/*
 * Keeps the state of a shared render as files in one folder: the plan with its job ids, the frame
 * count, the chunks, a video and a record for each finished segment, failure records and the
 * outcome. Questions are answered by reading the folder again, so processes on different machines
 * see each other's progress without talking to one another. Records are written in one step, and
 * one that cannot be read as a JSON object counts as absent. Meaning also lies in the order of
 * writing: a piece's video comes before its record, and the chunks come before the count that
 * declares them complete.
 */
#include "cluster/shared_render.h"

#include <algorithm>
#include <cstdio>

#include "platform/file_system.h"
#include "platform/os_error.h"

namespace kestrova::cluster {
namespace {

using core::Json;

// Its presence is what makes a folder a render folder to open().
constexpr const char* kRenderFile = "render.json";
constexpr const char* kResultFile = "result.json";
// Has no underscore after "frames", unlike the chunks, so removing files that begin with "frames_"
// leaves it in place.
constexpr const char* kFrameCountFile = "frames.json";

// The settings are written once, in the key; only deinterlacing film on tape frame by frame, which
// the key names by its outcome ("film"), is written beside it.
Json plan_json(const SharedRenderPlan& plan) {
  // `counted` is not written, because plan() derives it from the frame count's own file. The
  // segment size is not written beside the key either, as read_settings takes it from there.
  return Json{{"key", plan.key},
              {"source", plan.source},
              {"output", plan.output},
              {"ivtc", plan.settings.ivtc},
              {"total_frames", plan.total_frames},
              {"segments", plan.segments},
              {"total_outputs", plan.total_outputs}};
}

// The settings a key names. The preset is the table row's name: the name as given only made the
// output's name, which the plan holds.
render::RenderSettings settings_of_key(const Json& key, bool ivtc) {
  // A name the key lacks makes at() throw, which plan_from turns into no plan. Only "reuse" may be
  // absent, and then counts as true.
  render::RenderSettings settings;
  settings.scale = key.at("scale").get<std::uint32_t>();
  settings.deinterlace = key.at("deinterlace").get<bool>();
  settings.ivtc = ivtc;
  settings.preset = key.at("preset").get<std::string>();
  // Null means that no rate was asked for, and leaves the setting empty.
  if (!key.at("target_fps").is_null()) settings.target_fps = key.at("target_fps").get<double>();
  settings.segment_frames = key.at("segment_frames").get<std::uint32_t>();
  settings.reuse_held_pictures = key.value("reuse", true);
  return settings;
}

// The settings of a plan written by an earlier version.
std::optional<render::RenderSettings> render_settings_from(const Json& json) {
  // These settings spell some names differently from the key: "targetFps" and "segmentFrames"
  // against "target_fps" and "segment_frames". A null preset, rate or segment size leaves that
  // setting as it was constructed.
  try {
    render::RenderSettings settings;
    settings.scale = json.at("scale").get<std::uint32_t>();
    settings.deinterlace = json.at("deinterlace").get<bool>();
    settings.ivtc = json.value("ivtc", true);
    if (!json.at("preset").is_null()) settings.preset = json.at("preset").get<std::string>();
    if (!json.at("targetFps").is_null()) settings.target_fps = json.at("targetFps").get<double>();
    if (!json.at("segmentFrames").is_null()) settings.segment_frames = json.at("segmentFrames").get<std::uint32_t>();
    // Plans written before held pictures were reused have no such key: they reuse them now.
    settings.reuse_held_pictures = json.value("reuseHeldPictures", true);
    return settings;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

// Plans written by earlier versions hold the settings three times: in the key, as settings of
// their own, and the segment size once more. The settings of their own are the ones read.
bool read_settings(const Json& json, SharedRenderPlan& plan) {
  // The presence of "settings" tells the two layouts apart. Without it the settings come from
  // plan.key, so plan_from has to read the key before it calls this.
  if (!json.contains("settings")) {
    plan.settings = settings_of_key(plan.key, json.value("ivtc", true));
    // Cannot be empty here: settings_of_key either sets it or throws.
    plan.segment_frames = *plan.settings.segment_frames;
    return true;
  }
  auto settings = render_settings_from(json.at("settings"));
  if (!settings) return false;
  plan.settings = *settings;
  // Read from the plan itself, since the size among the settings may be null.
  plan.segment_frames = json.at("segment_frames").get<std::uint32_t>();
  return true;
}

// All or nothing: one absent field or wrong type gives no plan, so a caller does not get a
// half-filled one.
std::optional<SharedRenderPlan> plan_from(const Json& json) {
  try {
    SharedRenderPlan plan;
    plan.key = json.at("key");
    plan.source = json.at("source").get<std::string>();
    plan.output = json.at("output").get<std::string>();
    if (!read_settings(json, plan)) return std::nullopt;
    plan.total_frames = json.at("total_frames").get<std::uint32_t>();
    plan.segments = json.at("segments").get<std::uint32_t>();
    plan.total_outputs = json.at("total_outputs").get<std::uint32_t>();
    return plan;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

Json jobs_json(const SharedRenderJobs& jobs) {
  return Json{{"extraction", jobs.extraction_job}, {"segments", jobs.segment_jobs}, {"assembly", jobs.assembly_job}};
}

// An unreadable entry gives an empty set, and ids read before the bad field are dropped with it.
SharedRenderJobs jobs_from(const Json& json) {
  SharedRenderJobs jobs;
  try {
    jobs.extraction_job = json.at("extraction").get<std::string>();
    jobs.segment_jobs = json.at("segments").get<std::vector<std::string>>();
    jobs.assembly_job = json.at("assembly").get<std::string>();
  } catch (const Json::exception&) {
    return {};
  }
  return jobs;
}

// Segment numbers of the files named PREFIX_NNNNNN.json in the folder.
std::vector<std::uint32_t> numbered_records(const fs::path& folder, const std::string& prefix) {
  std::vector<std::uint32_t> found;
  std::error_code error;
  // If the folder cannot be opened the range is empty, and the result is no records.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(".json")) continue;
    // The 5 is the length of ".json". For "piece_000012.json", 17 characters less 6 for the prefix
    // and 5 for the ending leaves the 6 digits.
    std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 5);
    // Exactly six digits are asked for, so stoul below can neither fail nor overflow, and other
    // files that share the prefix are passed over.
    if (digits.size() != 6 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    found.push_back(static_cast<std::uint32_t>(std::stoul(digits)));
  }
  // A directory is listed in no particular order, while the callers of finished() need ascending
  // segments.
  std::sort(found.begin(), found.end());
  return found;
}

// Removes the folder's files whose names begin with one of the prefixes.
void remove_files_named(const fs::path& folder, std::initializer_list<std::string_view> prefixes) {
  // The names are gathered before anything is removed, because it is unspecified whether a
  // directory walk notices files that vanish during it. A file that cannot be removed is left
  // without an error.
  std::vector<fs::path> doomed;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    std::string name = entry.path().filename().string();
    for (std::string_view prefix : prefixes) {
      if (name.starts_with(prefix)) doomed.push_back(entry.path());
    }
  }
  for (const auto& file : doomed) fs::remove(file, ignored);
}

}  // namespace

// Gives the ids in the order the jobs depend on each other. Empty ids are left out, so the list
// names only jobs that were recorded.
std::vector<std::string> SharedRenderJobs::all() const {
  std::vector<std::string> ids;
  if (!extraction_job.empty()) ids.push_back(extraction_job);
  ids.insert(ids.end(), segment_jobs.begin(), segment_jobs.end());
  if (!assembly_job.empty()) ids.push_back(assembly_job);
  return ids;
}

// The folder's name is made from the key, so the same render submitted again comes back to the
// pieces it already has. Nothing is written into the folder here: until save() is called, open()
// does not accept it.
core::Result<SharedRenderFolder> SharedRenderFolder::create(const fs::path& work_dir, const Json& key) {
  fs::path folder = work_dir / (kFolderPrefix + render::key_folder_name(key));
  std::error_code error;
  // A work folder that already exists is not an error.
  fs::create_directories(work_dir, error);
  if (error) return core::make_error("Cannot use the work folder " + work_dir.string() + ": " + error.message());
  // Everyone who can write to the render's folder could plant what its jobs read (the plan names
  // the file the assembly writes) or swap a batch script: it is the user's alone.
  for (const fs::path& own : {folder, folder / "logs"}) {
    // The render's folder comes before "logs", which lies inside it.
    if (auto checked = platform::make_or_check_private_folder(own); !checked) {
      return core::make_error("Refusing the render folder " + own.string() + ": " + checked.error());
    }
  }
  return SharedRenderFolder(folder);
}

// Looks only for the file, not into it, so plan() can still come back empty on a folder opened
// here.
core::Result<SharedRenderFolder> SharedRenderFolder::open(const fs::path& folder) {
  if (!platform::path_exists(folder / kRenderFile)) {
    return core::make_error("Not a cluster render folder (it has no " + std::string(kRenderFile) +
                            "): " + folder.string());
  }
  return SharedRenderFolder(folder);
}

// Pads the number to six digits, the form numbered_records looks for: piece 12 becomes
// "piece_000012.mp4".
fs::path SharedRenderFolder::numbered(const char* prefix, std::uint32_t index, const char* extension) const {
  char name[48];
  std::snprintf(name, sizeof name, "%s_%06u.%s", prefix, index, extension);
  return folder_ / name;
}

fs::path SharedRenderFolder::piece_path(std::uint32_t index) const { return numbered("piece", index, "mp4"); }

fs::path SharedRenderFolder::chunk_path(std::uint32_t chunk) const { return numbered("frames", chunk, "mjpeg"); }

std::optional<SharedRenderPlan> SharedRenderFolder::plan() const {
  auto json = core::read_json_object(folder_ / kRenderFile);
  if (!json || !json->contains("plan")) return std::nullopt;
  auto plan = plan_from((*json)["plan"]);
  // A recorded count overrides the totals in render.json, which stays as it was saved. If the file
  // says 1000 frames and the count says 880, the plan returned holds 880 and is marked as counted.
  // Without a count the estimates stand.
  auto count = frame_count();
  if (plan && count) {
    plan->total_frames = count->total_frames;
    plan->segments = count->segments;
    plan->total_outputs = count->total_outputs;
    plan->counted = true;
  }
  return plan;
}

std::optional<FrameCount> SharedRenderFolder::frame_count() const {
  auto json = core::read_json_object(folder_ / kFrameCountFile);
  if (!json) return std::nullopt;
  try {
    return FrameCount{json->at("total_frames").get<std::uint32_t>(), json->at("segments").get<std::uint32_t>(),
                      json->at("total_outputs").get<std::uint32_t>()};
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

// To be called only after the last chunk is written, since from then on plan() reports the frames
// as counted.
core::Status SharedRenderFolder::record_frame_count(const FrameCount& count) const {
  Json json{{"total_frames", count.total_frames}, {"segments", count.segments}, {"total_outputs", count.total_outputs}};
  return platform::write_file_atomically(folder_ / kFrameCountFile, core::to_json_text(json));
}

void SharedRenderFolder::clear_frames() const {
  std::error_code ignored;
  // The count goes before the chunks, so that it does not promise frames that are already being
  // removed.
  fs::remove(folder_ / kFrameCountFile, ignored);
  remove_files_named(folder_, {"frames_"});
}

// Afterwards finished() is empty and missing() names every segment, so a render that is done has
// to be recognised by its result. The plan, the job ids and the result are kept.
void SharedRenderFolder::remove_work() const {
  // The count stays: it tells how many frames the finished render has.
  remove_files_named(folder_, {"frames_", "piece_", "failed_"});
}

SharedRenderJobs SharedRenderFolder::jobs() const {
  auto json = core::read_json_object(folder_ / kRenderFile);
  if (!json || !json->contains("jobs")) return {};
  return jobs_from((*json)["jobs"]);
}

// Plan and job ids share one file and replace it together. To change only the jobs, a caller has
// to pass the plan along as well.
core::Status SharedRenderFolder::save(const SharedRenderPlan& plan, const SharedRenderJobs& jobs) const {
  Json json{{"plan", plan_json(plan)}, {"jobs", jobs_json(jobs)}};
  return platform::write_file_atomically(folder_ / kRenderFile, core::to_json_text(json));
}

std::vector<render::FinishedPiece> SharedRenderFolder::finished() const {
  std::vector<render::FinishedPiece> pieces;
  for (std::uint32_t index : numbered_records(folder_, "piece_")) {
    auto json = core::read_json_object(numbered("piece", index, "json"));
    auto piece = json ? render::finished_piece_from(*json) : std::nullopt;
    // The record must be readable, carry the number in its file name, and have its video beside
    // it. Failing one of these, the segment counts as missing and can be restored again.
    if (piece && piece->index == index && platform::path_exists(piece_path(index))) pieces.push_back(*piece);
  }
  return pieces;
}

std::vector<std::uint32_t> SharedRenderFolder::missing(const SharedRenderPlan& plan) const {
  std::vector<bool> done(plan.segments, false);
  for (const auto& piece : finished()) {
    // Pieces past the plan's last segment are skipped, which also keeps the index inside the
    // vector. With 4 segments and pieces 0, 2 and 7 on disk, the answer is 1 and 3.
    if (piece.index < plan.segments) done[piece.index] = true;
  }
  std::vector<std::uint32_t> indices;
  for (std::uint32_t index = 0; index < plan.segments; ++index) {
    if (!done[index]) indices.push_back(index);
  }
  return indices;
}

core::Status SharedRenderFolder::record_piece(const render::FinishedPiece& piece) const {
  return platform::write_file_atomically(numbered("piece", piece.index, "json"), core::to_json_text(to_json(piece)));
}

std::map<std::uint32_t, SegmentFailure> SharedRenderFolder::failures() const {
  std::map<std::uint32_t, SegmentFailure> found;
  for (std::uint32_t index : numbered_records(folder_, "failed_")) {
    auto json = core::read_json_object(numbered("failed", index, "json"));
    if (!json) continue;
    // The segment's number comes from the file name. A record without a text or a number of
    // attempts still counts as a failure, with an empty text or zero.
    found[index] = SegmentFailure{json->value("error", std::string()), json->value("attempts", 0u)};
  }
  return found;
}

// Each segment has a file of its own, so tasks that fail at the same time on different machines do
// not overwrite each other. A later failure of the same segment replaces the earlier one.
core::Status SharedRenderFolder::record_failure(std::uint32_t index, const SegmentFailure& failure) const {
  Json json{{"index", index}, {"error", failure.error}, {"attempts", failure.attempts}};
  return platform::write_file_atomically(numbered("failed", index, "json"), core::to_json_text(json));
}

// Does nothing if the segment has no failure on record.
void SharedRenderFolder::clear_failure(std::uint32_t index) const {
  std::error_code ignored;
  fs::remove(numbered("failed", index, "json"), ignored);
}

// No value means that no outcome is recorded, which is different from a failure. A record that
// lacks "ok" is read as failed.
std::optional<SharedRenderResult> SharedRenderFolder::result() const {
  auto json = core::read_json_object(folder_ / kResultFile);
  if (!json) return std::nullopt;
  return SharedRenderResult{json->value("ok", false), json->value("output", std::string()),
                            json->value("error", std::string())};
}

core::Status SharedRenderFolder::record_result(const SharedRenderResult& result) const {
  Json json{{"ok", result.ok}, {"output", result.output}, {"error", result.error}};
  return platform::write_file_atomically(folder_ / kResultFile, core::to_json_text(json));
}

// A result that stayed from an earlier run would be read as the outcome of the next one.
void SharedRenderFolder::clear_result() const {
  std::error_code ignored;
  fs::remove(folder_ / kResultFile, ignored);
}

}  // namespace kestrova::cluster
