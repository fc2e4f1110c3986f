/*
 * Renders the queued videos one at a time on the queue's own thread. Commands change the record
 * under one mutex and finish with changed(), which saves it, sends it out and wakes the thread.
 * The thread sleeps in run() until an item can start, the queue has run dry or it is closing. The
 * mutex is released while an item renders, so the item can be paused, moved or removed meanwhile;
 * finish() then settles its state from what the record says by that time.
 */
#include "app/render_queue.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/kept_work.h"
#include "render/render_engine.h"

namespace kestrova::app {
namespace {

namespace fs = std::filesystem;

bool is_file(const std::string& path) {
  // With an error code nothing is thrown: a path that cannot be examined counts as no file.
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool path_taken(const std::string& path) {
  std::error_code error;
  // Looks at the link itself, so a name held by a dangling link is taken as well.
  return fs::exists(fs::symlink_status(path, error));
}

// "clip_kestrova_vhs_2x.mp4" → "clip_kestrova_vhs_2x (2).mp4"
std::string numbered_name(const std::string& path, int number) {
  fs::path file(path);
  fs::path numbered = file.parent_path() / (file.stem().string() + " (" + std::to_string(number) + ")");
  numbered += file.extension();
  return numbered.string();
}

}  // namespace

RenderQueue::RenderQueue(EventSink& events, RenderActivity* activity, QueueStore store)
    : events_(events), activity_(activity), store_(std::move(store)) {
  auto loaded = store_.load();
  if (loaded.problem) std::fprintf(stderr, "Kestrova: %s\n", loaded.problem->c_str());
  record_ = std::move(loaded.record);
  // Needs no lock, as the thread does not exist yet. Items failed here reach the file with the
  // next changed().
  record_.fail_gone_sources();
  thread_ = std::thread([this] { run(); });
}

RenderQueue::~RenderQueue() { close(); }

core::Json RenderQueue::record() const {
  std::lock_guard lock(mutex_);
  return to_json(record_);
}

// Saves the record and tells the front ends; answers the record. Called with the mutex held, so
// that the records go out in the order of their changes.
core::Json RenderQueue::changed() {
  // A failed save does not undo the change or fail the command. The same error in a row is printed
  // once, not on every change.
  if (auto saved = store_.save(record_); !saved && saved.error() != last_save_error_) {
    last_save_error_ = saved.error();
    std::fprintf(stderr, "Kestrova: cannot save the render queue in %s: %s\n", store_.file().c_str(),
                 saved.error().c_str());
  }
  core::Json record = to_json(record_);
  try {
    // The sink is called with the mutex held, and the mutex is not recursive: a listener must not
    // call back into the queue from within this call.
    events_.emit(kQueueChangedEvent, record);
  } catch (...) {
  }
  wake_.notify_all();
  return record;
}

core::Result<core::Json> RenderQueue::add(const std::vector<RenderRequest>& requests) {
  std::lock_guard lock(mutex_);
  record_.add(requests);
  return changed();
}

core::Result<core::Json> RenderQueue::update(std::string_view id, const RenderRequest& settings) {
  std::lock_guard lock(mutex_);
  if (auto updated = record_.update(id, settings); !updated) return core::make_error(updated.error());
  return changed();
}

core::Result<core::Json> RenderQueue::move(std::string_view id, std::size_t index) {
  std::lock_guard lock(mutex_);
  if (auto moved = record_.move(id, index); !moved) return core::make_error(moved.error());
  return changed();
}

core::Result<core::Json> RenderQueue::remove(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto removed = record_.remove(id);
  if (!removed) return core::make_error(removed.error());
  // A stopped item's finished segments go with it (a done item's output is never touched); while
  // its render is still stopping, they go once it has.
  if (removed.value().state == QueueState::Stopped) {
    // current_id_ stays set until the render has returned, so a match means the engine may still
    // be using the segments. render_next() discards them afterwards.
    if (current_id_ == removed.value().id) {
      discard_current_ = true;
    } else {
      discard_kept_work(removed.value().request);
    }
  }
  return changed();
}

core::Result<core::Json> RenderQueue::pause() {
  std::lock_guard lock(mutex_);
  record_.paused = true;
  if (current_id_) {
    core::request_stop(current_stop_, core::StopRequest::KeepWork);
    // Front ends see the item stopped at once, though the render may take a while to return. An
    // item that was resumed while still stopping is waiting by now and stays so.
    if (QueueItem* item = record_.find(*current_id_); item && item->state == QueueState::Rendering) {
      item->state = QueueState::Stopped;
    }
  }
  return changed();
}

core::Result<core::Json> RenderQueue::resume() {
  std::lock_guard lock(mutex_);
  record_.resume();
  return changed();
}

core::Result<core::Json> RenderQueue::retry(std::string_view id) {
  std::lock_guard lock(mutex_);
  if (auto retried = record_.retry(id); !retried) return core::make_error(retried.error());
  // A source that is still gone stays failed.
  record_.fail_gone_sources();
  return changed();
}

core::Result<core::Json> RenderQueue::clear_finished() {
  std::lock_guard lock(mutex_);
  record_.clear_finished();
  return changed();
}

core::Status RenderQueue::single_render_starting() {
  std::lock_guard lock(mutex_);
  // Also refuses while a paused item is still stopping, since current_id_ is cleared only after
  // its render returns.
  if (current_id_) return core::make_error(kQueueIsRendering);
  ++single_renders_;
  return core::ok_status();
}

void RenderQueue::single_render_ended() {
  std::lock_guard lock(mutex_);
  if (single_renders_ > 0) --single_renders_;
  wake_.notify_all();
}

bool RenderQueue::rendering() const {
  std::lock_guard lock(mutex_);
  return current_id_.has_value();
}

void RenderQueue::stop_for_exit() {
  std::lock_guard lock(mutex_);
  // Closing leaves record_.paused alone; the rendering item becomes stopped in finish().
  closing_ = true;
  if (current_id_) core::request_stop(current_stop_, core::StopRequest::KeepWork);
  wake_.notify_all();
}

void RenderQueue::close() {
  stop_for_exit();
  // The check lets close() be called again, as the destructor does after an explicit close().
  if (thread_.joinable()) thread_.join();
}

bool RenderQueue::can_start() const {
  if (record_.paused || single_renders_ > 0) return false;
  return std::any_of(record_.items.begin(), record_.items.end(),
                     [](const QueueItem& item) { return item.state == QueueState::Waiting; });
}

void RenderQueue::run() {
  Lock lock(mutex_);
  for (;;) {
    // The last condition wakes the thread once after the final item, to report that the queue ran
    // dry; tell_if_queue_done() clears the flag, so it then sleeps again.
    wake_.wait(lock, [this] { return closing_ || can_start() || (rendered_since_idle_ && !record_.next_waiting()); });
    if (closing_) return;
    if (can_start()) {
      render_next(lock);
    } else {
      tell_if_queue_done(lock);
    }
  }
}

// When the queue has run out of work (not paused, nothing waiting), the front end hears so once.
void RenderQueue::tell_if_queue_done(Lock& lock) {
  rendered_since_idle_ = false;
  if (record_.paused || !activity_) return;
  std::size_t done = 0;
  std::size_t failed = 0;
  for (const auto& item : record_.items) {
    // Counts the whole list, not just this run of work: two done items still listed from before
    // and one newly done give 3.
    done += item.state == QueueState::Done ? 1 : 0;
    failed += item.state == QueueState::Failed ? 1 : 0;
  }
  // Released so that the front end may call the queue from queue_finished().
  lock.unlock();
  activity_->queue_finished(done, failed);
  lock.lock();
}

std::string RenderQueue::free_output_name(const std::string& planned, const std::string& id) const {
  auto taken = [&](const std::string& path) {
    if (path_taken(path)) return true;
    // The item's own planned name is no clash. Other items' names count even before their files
    // exist.
    return std::any_of(record_.items.begin(), record_.items.end(),
                       [&](const QueueItem& item) { return item.id != id && item.output_path == path; });
  };
  std::string name = planned;
  // Each try numbers the planned name afresh: with "a.mp4" and "a (2).mp4" taken the result is "a
  // (3).mp4", not "a (2) (3).mp4".
  for (int number = 2; taken(name); ++number) name = numbered_name(planned, number);
  return name;
}

void RenderQueue::render_next(Lock& lock) {
  // Not null: can_start() found a waiting item under this same lock. The reference holds only
  // until the unlock below, as commands may then reorder or shrink the list; from there on the
  // item is looked up by id.
  QueueItem& item = *record_.next_waiting();
  const std::string id = item.id;
  if (!is_file(item.request.input_path)) {
    item.state = QueueState::Failed;
    item.error = source_gone_text(item.request.input_path);
    // Set for an item that fails before rendering too, so that a queue ending on one still reports
    // that it has finished.
    rendered_since_idle_ = true;
    changed();
    return;
  }
  RenderRequest request = item.request;
  // Set on a copy, so the item's own settings stay as they were asked for.
  request.settings.resume = true;
  auto job = render::make_full_render_job(request.input_path, export_folder_output(request.output), request.settings);
  if (!job) {
    item.state = QueueState::Failed;
    item.error = job.error();
    rendered_since_idle_ = true;
    changed();
    return;
  }
  // A stopped item goes on into the file it was planned for.
  if (!item.output_path) item.output_path = free_output_name(render::planned_output_path(job.value()), id);
  job.value().output = *item.output_path;
  item.state = QueueState::Rendering;
  item.error.reset();
  current_id_ = id;
  current_stop_ = core::make_cancel_flag();
  discard_current_ = false;
  const core::CancelFlag stop = current_stop_;
  // Saved as rendering before the work begins: if the program dies midway, the next load finds the
  // item and makes it stopped.
  changed();
  lock.unlock();

  render::RenderCallbacks callbacks{[this, id](core::RenderProgress report) {
                                      core::Json progress = core::to_json(report);
                                      {
                                        std::lock_guard progress_lock(mutex_);
                                        // Looked up on each report, since the item may have been
                                        // removed. The progress is kept in memory and saved with
                                        // the next change; the lock is dropped before the event
                                        // goes out.
                                        if (QueueItem* rendering = record_.find(id)) rendering->progress = progress;
                                      }
                                      emit_item_event(kRenderProgressEvent, id, std::move(progress));
                                    },
                                    [this, id](const std::string& text) {
                                      emit_item_event(kRenderNoticeEvent, id, core::Json{{"message", text}});
                                    },
                                    stop};
  if (activity_) activity_->full_render_started();
  auto written = render::render_full(job.value(), callbacks);
  // Read once, so that the activity and finish() judge by the same answer.
  const core::StopRequest stopped = core::stop_request(stop);
  if (activity_) activity_->full_render_ended(written, stopped != core::StopRequest::None);

  lock.lock();
  current_id_.reset();
  // Done only now that the render has returned and no longer uses the segments.
  if (discard_current_ && !record_.find(id)) discard_kept_work(request);
  finish(id, written, stopped);
  rendered_since_idle_ = true;
  changed();
}

void RenderQueue::finish(const std::string& id, const core::Result<std::string>& written, core::StopRequest stop) {
  QueueItem* item = record_.find(id);
  if (!item) return;  // removed while it was stopping
  // A written file outweighs a stop: an item paused just as its render completed is done, not
  // stopped.
  if (written) {
    item->state = QueueState::Done;
    item->output_path = written.value();
    item->error.reset();
    return;
  }
  // Paused (the item is stopped already, or was made to wait again meanwhile) or closing.
  if (stop != core::StopRequest::None || item->state != QueueState::Rendering) {
    // Paused and then resumed while stopping, the item is waiting here and is left so, to be
    // rendered again in its turn. One still marked rendering was stopped by closing.
    if (item->state == QueueState::Rendering) item->state = QueueState::Stopped;
    return;
  }
  item->state = QueueState::Failed;
  item->error = written.error();
}

core::Json item_event_payload(core::Json payload, const std::string& item_id) {
  payload["itemId"] = item_id;
  return payload;
}

void RenderQueue::emit_item_event(std::string_view event, const std::string& id, core::Json payload) {
  try {
    events_.emit(event, item_event_payload(std::move(payload), id));
  } catch (...) {
  }
}

}  // namespace kestrova::app
