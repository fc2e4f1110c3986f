/*
 * Runs each job on its own thread and keeps that thread in a list until it is joined. A worker
 * raises its finished flag as its last step; the next submit joins the flagged ones, and the
 * destructor joins the rest.
 */
#include "app/render_workers.h"

#include <exception>

namespace kestrova::app {
namespace {

// An exception that left a thread's function would end the whole process, so both kinds become an
// error result.
core::Result<core::Json> run_guarded(const RenderWorkers::Job& job) {
  try {
    return job();
  } catch (const std::exception& failure) {
    return core::make_error(task_join_error(std::string("worker failed: ") + failure.what()));
  } catch (...) {
    return core::make_error(task_join_error("worker failed with an unknown exception"));
  }
}

}  // namespace

std::string task_join_error(const std::string& description) { return "Task join error: " + description; }

RenderWorkers::~RenderWorkers() { wait_all(); }

void RenderWorkers::submit(Job job, Settle settle) {
  join_finished();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([job = std::move(job), settle = std::move(settle), finished] {
    core::Result<core::Json> result = run_guarded(job);
    try {
      settle(std::move(result));
    } catch (...) {
      // A front end that cannot deliver the answer has nobody left to tell.
    }
    // Set after settling, even when that threw, so running() counts a job until its answer was
    // handed over.
    finished->store(true, std::memory_order_release);
  });
  std::lock_guard lock(mutex_);
  workers_.push_back({std::move(thread), std::move(finished)});
}

void RenderWorkers::join_finished() {
  std::vector<Worker> done;
  {
    std::lock_guard lock(mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->finished->load(std::memory_order_acquire)) {
        done.push_back(std::move(*it));
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joined outside the lock, so that other callers need not wait for threads to exit.
  for (auto& worker : done) worker.thread.join();
}

void RenderWorkers::wait_all() {
  std::vector<Worker> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(workers_);
  }
  // Runs without the lock: a settle callback that calls running() would otherwise block on the
  // mutex while this waits for its thread.
  for (auto& worker : all) worker.thread.join();
}

std::size_t RenderWorkers::running() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& worker : workers_) count += worker.finished->load(std::memory_order_acquire) ? 0 : 1;
  return count;
}

}  // namespace kestrova::app
