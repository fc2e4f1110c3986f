#pragma once
// The render queue as a record: its items in order, each with its render request and state, and
// whether the queue is paused. The operations here change the record only; who runs the items,
// saves the record and tells the front ends is the queue's business (render_queue.h).
//
// The record as front ends see it (the `queue_*` commands' answer, the `queue-changed` event):
//   {"paused": bool, "items": [{"id", "inputPath", "state", "settings", "progress",
//                                "outputPath"?, "error"?}, ...]}
// where state is waiting, rendering, done, failed or stopped, settings is settings_json() of the
// request, progress is the item's last render-progress record or null, outputPath is there once
// the item's output is planned, and error when the item failed.
//
// The saved record (queue.json) is the same with one more key for an item that has one: its
// segment length, "segmentFrames", which front ends never set or see.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/render_request.h"
#include "core/json.h"
#include "core/result.h"

namespace kestrova::app {

enum class QueueState { Waiting, Rendering, Done, Failed, Stopped };

std::string_view state_name(QueueState state);
std::optional<QueueState> state_named(std::string_view name);

struct QueueItem {
  std::string id;
  RenderRequest request;  // its output is the item's export folder
  QueueState state = QueueState::Waiting;
  std::optional<core::Json> progress;  // the last render-progress record
  std::optional<std::string> output_path;
  std::optional<std::string> error;
};

// The answers to requests the queue cannot follow.
inline constexpr const char* kNoQueueItem = "No queue item with that id.";
inline constexpr const char* kOnlyWaitingChanges = "Only a waiting item can be changed.";
inline constexpr const char* kPauseBeforeRemoving = "Pause the queue before removing the item that is rendering.";
inline constexpr const char* kOnlyFailedOrStoppedRetries = "Only a failed or stopped item can be tried again.";
// An item whose source has gone fails with this text.
std::string source_gone_text(const std::string& input_path);

struct QueueRecord {
  bool paused = false;
  std::vector<QueueItem> items;

  QueueItem* find(std::string_view id);
  const QueueItem* find(std::string_view id) const;
  // The first waiting item, in the queue's order.
  QueueItem* next_waiting();
  // An item is unfinished while it is waiting or stopped.
  bool has_unfinished() const;

  // Adds each request as a waiting item with a new id; returns the ids.
  std::vector<std::string> add(const std::vector<RenderRequest>& requests);
  // Changes a waiting item's settings and export folder (its input and segment length stay).
  core::Status update(std::string_view id, const RenderRequest& settings);
  // Moves an item to `index` (0-based, clamped to the list).
  core::Status move(std::string_view id, std::size_t index);
  // Removes an item that is not rendering; returns it.
  core::Result<QueueItem> remove(std::string_view id);
  // A failed or stopped item waits again (a stopped one keeps its error cleared and its output
  // planned, so that it resumes into the same file).
  core::Status retry(std::string_view id);
  // Not paused; every stopped item waits again.
  void resume();
  // Every done item leaves the list.
  void clear_finished();
  // Waiting and stopped items whose source is no longer a file fail with source_gone_text().
  void fail_gone_sources();
};

// The record as front ends see it.
core::Json to_json(const QueueRecord& record);
// The record as it is saved.
core::Json to_saved_json(const QueueRecord& record);
// The saved record, read strictly: the first thing that does not fit is the error. An item that
// was rendering when its program ended is stopped, and the queue is paused when anything is
// left to render.
core::Result<QueueRecord> queue_record_from_saved(const core::Json& saved);

}  // namespace kestrova::app
