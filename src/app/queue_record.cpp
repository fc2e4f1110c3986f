/*
 * Holds the rules for changing the ordered list of queue items and converts the list to and from
 * JSON. Items enter as waiting, and next_waiting() takes the first of them, so list order is
 * render order. Changes are refused by state, with an error, before anything is touched. Saved
 * items are checked one by one on reading, and an item saved as rendering comes back as stopped.
 * Nothing here locks, and pointers from find() and next_waiting() lead into the list, so adding,
 * moving or removing items can invalidate them.
 */
#include "app/queue_record.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <random>

namespace kestrova::app {
namespace {

// The names are used in both directions, for output and for reading the saved queue. Changing one
// makes queues saved with the old name unreadable, because saved_item() rejects a state it does
// not find here.
constexpr std::array<std::pair<QueueState, std::string_view>, 5> kStateNames{{
    {QueueState::Waiting, "waiting"},
    {QueueState::Rendering, "rendering"},
    {QueueState::Done, "done"},
    {QueueState::Failed, "failed"},
    {QueueState::Stopped, "stopped"},
}};

// "q" and 16 hexadecimal digits from the system's random source.
std::string random_item_id() {
  std::random_device source;
  // Two draws fill the upper and the lower 32 bits.
  std::uint64_t value = (std::uint64_t{source()} << 32) ^ source();
  constexpr char kDigits[] = "0123456789abcdef";
  std::string id = "q";
  // Takes four bits at a time from the top, so leading zeros are kept and the length is fixed: the
  // value 0x1f gives "q", fourteen zeros and "1f".
  for (int shift = 60; shift >= 0; shift -= 4) id += kDigits[(value >> shift) & 0xF];
  return id;
}

bool is_file(const std::string& path) {
  std::error_code error;
  // With the error code this does not throw on a file system error; a path that cannot be examined
  // counts as no file.
  return std::filesystem::is_regular_file(path, error);
}

core::Json item_json(const QueueItem& item) {
  core::Json json = core::Json::object();
  json["id"] = item.id;
  json["inputPath"] = item.request.input_path;
  json["state"] = state_name(item.state);
  json["settings"] = settings_json(item.request);
  // Progress is written as null when there is none, while the output path and the error are left
  // out. The reading side follows the same split.
  json["progress"] = item.progress ? *item.progress : core::Json(nullptr);
  if (item.output_path) json["outputPath"] = *item.output_path;
  if (item.error) json["error"] = *item.error;
  return json;
}

// Stricter than ArgumentReader::optional_text(): an absent key gives an empty optional, but a null
// is an error.
core::Result<std::optional<std::string>> optional_text_of(const core::Json& item, const char* key) {
  auto found = item.find(key);
  if (found == item.end()) return std::optional<std::string>();
  if (!found->is_string()) return core::make_error(std::string("an item's `") + key + "` is not a string");
  return std::optional<std::string>(found->get<std::string>());
}

core::Result<QueueItem> saved_item(const core::Json& json) {
  if (!json.is_object()) return core::make_error("an item is not an object");
  // The file name stands in for the command, so errors from the reader point to the saved queue.
  ArgumentReader fields("queue.json", json);
  auto id = fields.text("id");
  if (!id) return core::make_error(id.error());
  auto input = fields.text("inputPath");
  if (!input) return core::make_error(input.error());
  auto state_text = fields.text("state");
  if (!state_text) return core::make_error(state_text.error());
  auto state = state_named(state_text.value());
  if (!state) return core::make_error("an item's state is \"" + state_text.value() + "\"");
  auto settings = fields.object("settings");
  if (!settings) return core::make_error(settings.error());
  // This key lies beside `settings`, not inside it, where to_saved_json() puts it.
  auto segment_frames = fields.optional_unsigned32("segmentFrames");
  if (!segment_frames) return core::make_error(segment_frames.error());
  QueueItem item;
  item.id = id.value();
  item.request.input_path = input.value();
  item.request.settings.segment_frames = segment_frames.value();
  if (auto read =
          read_item_settings(ArgumentReader("queue.json", settings.value()), item.request, FolderCheck::AsSaved);
      !read) {
    return core::make_error(read.error());
  }
  // A program that ended while the item rendered kept its finished segments: it goes on from them.
  item.state = *state == QueueState::Rendering ? QueueState::Stopped : *state;
  auto progress = json.find("progress");
  if (progress != json.end() && !progress->is_null()) {
    if (!progress->is_object()) return core::make_error("an item's progress is not an object");
    item.progress = *progress;
  }
  auto output = optional_text_of(json, "outputPath");
  if (!output) return core::make_error(output.error());
  item.output_path = output.value();
  auto error = optional_text_of(json, "error");
  if (!error) return core::make_error(error.error());
  item.error = error.value();
  return item;
}

}  // namespace

std::string_view state_name(QueueState state) {
  for (const auto& [value, name] : kStateNames) {
    if (value == state) return name;
  }
  // Reached only by a state that has no row in the table.
  return "waiting";
}

std::optional<QueueState> state_named(std::string_view name) {
  for (const auto& [value, text] : kStateNames) {
    if (text == name) return value;
  }
  return std::nullopt;
}

std::string source_gone_text(const std::string& input_path) { return "The video is no longer at " + input_path + "."; }

QueueItem* QueueRecord::find(std::string_view id) {
  auto found = std::find_if(items.begin(), items.end(), [id](const QueueItem& item) { return item.id == id; });
  return found == items.end() ? nullptr : &*found;
}

// The cast is sound because the other overload only searches and changes nothing.
const QueueItem* QueueRecord::find(std::string_view id) const { return const_cast<QueueRecord*>(this)->find(id); }

QueueItem* QueueRecord::next_waiting() {
  for (auto& item : items) {
    if (item.state == QueueState::Waiting) return &item;
  }
  return nullptr;
}

// Failed items do not count, since they stay as they are until retry() is called for them.
bool QueueRecord::has_unfinished() const {
  return std::any_of(items.begin(), items.end(), [](const QueueItem& item) {
    return item.state == QueueState::Waiting || item.state == QueueState::Stopped;
  });
}

std::vector<std::string> QueueRecord::add(const std::vector<RenderRequest>& requests) {
  std::vector<std::string> ids;
  for (const auto& request : requests) {
    std::string id = random_item_id();
    while (find(id)) id = random_item_id();
    // The item is stored before the next id is drawn, so the search for a clash also covers ids
    // given earlier in the same call.
    items.push_back(QueueItem{id, request, QueueState::Waiting, std::nullopt, std::nullopt, std::nullopt});
    ids.push_back(id);
  }
  return ids;
}

core::Status QueueRecord::update(std::string_view id, const RenderRequest& settings) {
  QueueItem* item = find(id);
  if (!item) return core::make_error(kNoQueueItem);
  if (item->state != QueueState::Waiting) return core::make_error(kOnlyWaitingChanges);
  // The settings are replaced as a whole below, so the item's own segment length is set aside and
  // put back. The source path is not taken from the new request either.
  const auto segment_frames = item->request.settings.segment_frames;
  item->request.output = settings.output;
  item->request.settings = settings.settings;
  item->request.settings.segment_frames = segment_frames;
  return core::ok_status();
}

core::Status QueueRecord::move(std::string_view id, std::size_t index) {
  auto found = std::find_if(items.begin(), items.end(), [id](const QueueItem& item) { return item.id == id; });
  if (found == items.end()) return core::make_error(kNoQueueItem);
  QueueItem moved = std::move(*found);
  items.erase(found);
  // The place counts in the list without the moved item, so the limit is taken after the erase. In
  // [A, B, C], moving A to 1 gives [B, A, C], and moving it to 9 is cut to 2 and gives [B, C, A].
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(index, items.size())), std::move(moved));
  return core::ok_status();
}

core::Result<QueueItem> QueueRecord::remove(std::string_view id) {
  auto found = std::find_if(items.begin(), items.end(), [id](const QueueItem& item) { return item.id == id; });
  if (found == items.end()) return core::make_error(kNoQueueItem);
  if (found->state == QueueState::Rendering) return core::make_error(kPauseBeforeRemoving);
  QueueItem removed = std::move(*found);
  items.erase(found);
  // The item is handed back whole, so the caller still has its request after it has left the list.
  return removed;
}

core::Status QueueRecord::retry(std::string_view id) {
  QueueItem* item = find(id);
  if (!item) return core::make_error(kNoQueueItem);
  if (item->state != QueueState::Failed && item->state != QueueState::Stopped) {
    return core::make_error(kOnlyFailedOrStoppedRetries);
  }
  // The item keeps its place in the list and its recorded progress; only the state and the error
  // change.
  item->state = QueueState::Waiting;
  item->error.reset();
  return core::ok_status();
}

// Stopped items wait again in their old places, while failed ones need retry().
void QueueRecord::resume() {
  paused = false;
  for (auto& item : items) {
    if (item.state == QueueState::Stopped) item.state = QueueState::Waiting;
  }
}

void QueueRecord::clear_finished() {
  std::erase_if(items, [](const QueueItem& item) { return item.state == QueueState::Done; });
}

void QueueRecord::fail_gone_sources() {
  for (auto& item : items) {
    // A finished item no longer needs its source, so a video moved away after its render does not
    // turn it into a failure.
    if (item.state != QueueState::Waiting && item.state != QueueState::Stopped) continue;
    if (is_file(item.request.input_path)) continue;
    item.state = QueueState::Failed;
    item.error = source_gone_text(item.request.input_path);
  }
}

core::Json to_json(const QueueRecord& record) {
  core::Json items = core::Json::array();
  for (const auto& item : record.items) items.push_back(item_json(item));
  return core::Json{{"paused", record.paused}, {"items", std::move(items)}};
}

core::Json to_saved_json(const QueueRecord& record) {
  core::Json saved = to_json(record);
  // to_json() writes the items in list order, so the same index names the same item in both.
  for (std::size_t i = 0; i < record.items.size(); ++i) {
    const auto& segment_frames = record.items[i].request.settings.segment_frames;
    if (segment_frames) saved["items"][i]["segmentFrames"] = *segment_frames;
  }
  return saved;
}

// One unreadable item rejects the whole record; no partial list is returned.
core::Result<QueueRecord> queue_record_from_saved(const core::Json& saved) {
  if (!saved.is_object()) return core::make_error("it is not a JSON object");
  auto items = saved.find("items");
  if (items == saved.end() || !items->is_array()) return core::make_error("it has no list of items");
  QueueRecord record;
  for (const auto& json : *items) {
    auto item = saved_item(json);
    if (!item) return core::make_error(item.error());
    // find() returns the first match, so a second item with the same id could not be reached by
    // any command that names it.
    if (record.find(item.value().id)) return core::make_error("two items have the id " + item.value().id);
    record.items.push_back(std::move(item).value());
  }
  // The saved "paused" value is not read. A queue with a waiting or stopped item comes back
  // paused, and one with only done or failed items, or none, does not.
  record.paused = record.has_unfinished();
  return record;
}

}  // namespace kestrova::app
