#pragma once
// The threads that run render pipelines: one per render, all joined before the owner goes away.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace kestrova::app {

class RenderWorkers {
 public:
  using Job = std::function<core::Result<core::Json>()>;
  using Settle = std::function<void(core::Result<core::Json>)>;

  RenderWorkers() = default;
  RenderWorkers(const RenderWorkers&) = delete;
  RenderWorkers& operator=(const RenderWorkers&) = delete;
  ~RenderWorkers();

  // Runs `job` on a new worker thread and hands its result to `settle` on that thread. A job that
  // throws settles with "Task join error: " and a description of the failure.
  void submit(Job job, Settle settle);

  // Blocks until every submitted job has settled.
  void wait_all();

  // Number of jobs that have not settled yet.
  std::size_t running() const;

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  void join_finished();

  mutable std::mutex mutex_;
  std::vector<Worker> workers_;
};

// The text a failed worker settles with.
std::string task_join_error(const std::string& description);

}  // namespace kestrova::app
