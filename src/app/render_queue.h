#pragma once
// The render queue: whole-video renders that run one after another on a thread of their own,
// through the same render engine as `upscale_video`, resume included. The queue is saved on every
// change and loaded at start (paused when anything is left to render, see queue_record.h).
//
// - An item renders into its export folder under the usual output name; a name that is taken (by
//   a file, or planned by another item) gets " (2)", " (3)", ... before its extension.
// - An item that fails is marked failed with the render's error, and the queue goes on.
// - Pausing stops the rendering item at once, keeping its finished segments: it is stopped, and
//   goes on from them when it waits again and its turn comes.
// - One whole-video render at a time: while an item renders, `upscale_video` is refused; while an
//   `upscale_video` render runs, the queue waits for it to end.
// - Every change goes out as "queue-changed" with the whole record; an item's progress and
//   notices go out as "render-progress" and "render-notice" with its "itemId".
// - Closing stops the rendering item keeping its work (it is saved as stopped) and joins the thread.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/event_sink.h"
#include "app/queue_record.h"
#include "app/queue_store.h"
#include "app/render_activity.h"
#include "app/render_request.h"
#include "core/cancel_flag.h"
#include "core/json.h"
#include "core/result.h"

namespace kestrova::app {

inline constexpr std::string_view kQueueChangedEvent = "queue-changed";
inline constexpr const char* kQueueIsRendering =
    "The queue is rendering: add this video to the queue, or pause the queue first.";

// A render event's payload (a progress record, or {"message"}) as it goes out for a queue item:
// the same keys, then "itemId".
core::Json item_event_payload(core::Json payload, const std::string& item_id);

class RenderQueue {
 public:
  // Loads the saved queue from `store` and starts the queue's thread. `events` and `activity` (when
  // given) must outlive the queue.
  RenderQueue(EventSink& events, RenderActivity* activity, QueueStore store);
  ~RenderQueue();
  RenderQueue(const RenderQueue&) = delete;
  RenderQueue& operator=(const RenderQueue&) = delete;

  // The record as front ends see it (queue_record.h).
  core::Json record() const;

  // Each command answers the record after its change, or the error that left everything as it was.
  core::Result<core::Json> add(const std::vector<RenderRequest>& requests);
  core::Result<core::Json> update(std::string_view id, const RenderRequest& settings);
  core::Result<core::Json> move(std::string_view id, std::size_t index);
  core::Result<core::Json> remove(std::string_view id);
  core::Result<core::Json> pause();
  core::Result<core::Json> resume();
  core::Result<core::Json> retry(std::string_view id);
  core::Result<core::Json> clear_finished();

  // An `upscale_video` render asks to start (refused with kQueueIsRendering while an item renders)
  // and says when it has ended.
  core::Status single_render_starting();
  void single_render_ended();

  // Whether the queue's thread is on an item.
  bool rendering() const;

  // Asks the rendering item to stop keeping its work, and starts no other; returns at once.
  void stop_for_exit();
  // stop_for_exit(), then waits for the queue's thread to end. The stopped item is saved as stopped.
  void close();

 private:
  using Lock = std::unique_lock<std::mutex>;
  void run();
  bool can_start() const;
  void render_next(Lock& lock);
  void finish(const std::string& id, const core::Result<std::string>& written, core::StopRequest stop);
  std::string free_output_name(const std::string& planned, const std::string& id) const;
  void tell_if_queue_done(Lock& lock);
  core::Json changed();
  void emit_item_event(std::string_view event, const std::string& id, core::Json payload);

  EventSink& events_;
  RenderActivity* activity_;
  QueueStore store_;

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable wake_;
  QueueRecord record_;
  bool closing_ = false;
  int single_renders_ = 0;
  std::optional<std::string> current_id_;  // the item the thread renders
  core::CancelFlag current_stop_;          // its stop request
  bool discard_current_ = false;           // it was removed while it stopped: its kept work goes too
  bool rendered_since_idle_ = false;       // an item ended since the queue last ran out of work
  std::string last_save_error_;
  std::thread thread_;  // last: starts once everything above is ready
};

}  // namespace kestrova::app
