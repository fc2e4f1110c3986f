// Render workers: one thread per job, every result handed over exactly once, failures as
// "Task join error: " texts, and nothing left running when the owner goes away.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/render_workers.h"

namespace kestrova::app {
namespace {

// Collects what the workers hand over. The callback from settle() captures this object's address,
// so a Settled must outlive the jobs given to it, which is why tests declare it before the workers
// or wait before it goes. Tests read the vectors without the mutex, which is sound only once the
// jobs have been joined.
struct Settled {
  std::mutex mutex;
  std::vector<core::Result<core::Json>> results;
  std::vector<std::thread::id> threads;

  RenderWorkers::Settle settle() {
    return [this](core::Result<core::Json> result) {
      std::lock_guard lock(mutex);
      results.push_back(std::move(result));
      // Pushed under the same lock as the result, so threads[i] is the thread that delivered
      // results[i].
      threads.push_back(std::this_thread::get_id());
    };
  }
};

TEST(RenderWorkers, HandTheJobsResultToSettleOnTheWorkerThread) {
  Settled settled;
  std::thread::id job_thread;
  {
    // The inner scope destroys the workers before the checks, so job_thread and the vectors are
    // read with no worker left to write them.
    RenderWorkers workers;
    workers.submit(
        [&job_thread]() -> core::Result<core::Json> {
          job_thread = std::this_thread::get_id();
          return core::Json("/out/clip_kestrova_vhs_2x.mp4");
        },
        settled.settle());
    workers.submit([]() -> core::Result<core::Json> { return core::make_error("Failed to extract video frames"); },
                   settled.settle());
    workers.wait_all();
  }
  ASSERT_EQ(settled.results.size(), 2u);
  EXPECT_NE(job_thread, std::this_thread::get_id());
  int successes = 0;
  // The two jobs run on separate threads and may settle in either order, so results are told apart
  // by content and not by index.
  for (std::size_t i = 0; i < settled.results.size(); ++i) {
    EXPECT_NE(settled.threads[i], std::this_thread::get_id());
    if (settled.results[i].ok()) {
      ++successes;
      EXPECT_EQ(settled.results[i].value(), core::Json("/out/clip_kestrova_vhs_2x.mp4"));
    } else {
      EXPECT_EQ(settled.results[i].error(), "Failed to extract video frames");
    }
  }
  EXPECT_EQ(successes, 1);
}

// One way for a job to throw. description_part is text the error must contain; it is empty where
// the wording is not fixed, and since find("") matches at 0, such rows rest on the length check
// alone.
struct ThrowingJob {
  const char* label;
  RenderWorkers::Job job;
  const char* description_part;
};

TEST(RenderWorkers, AJobThatThrowsSettlesWithATaskJoinError) {
  std::vector<ThrowingJob> jobs{
      {"runtime_error", []() -> core::Result<core::Json> { throw std::runtime_error("frame folder vanished"); },
       "frame folder vanished"},
      {"bad_alloc", []() -> core::Result<core::Json> { throw std::bad_alloc(); }, ""},
      {"not_an_exception", []() -> core::Result<core::Json> { throw 42; }, ""},
  };
  for (auto& job : jobs) {
    Settled settled;
    RenderWorkers workers;
    workers.submit(job.job, settled.settle());
    workers.wait_all();
    ASSERT_EQ(settled.results.size(), 1u) << job.label;
    ASSERT_FALSE(settled.results[0].ok()) << job.label;
    const std::string& error = settled.results[0].error();
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(error.rfind("Task join error: ", 0), 0u) << error;
    EXPECT_GT(error.size(), std::string("Task join error: ").size()) << "a description follows: " << error;
    EXPECT_NE(error.find(job.description_part), std::string::npos) << error;
  }
  EXPECT_EQ(task_join_error("worker panicked"), "Task join error: worker panicked");
}

// wait_all returns only once every job has settled, however long they take; the count of running
// jobs follows them.
TEST(RenderWorkers, WaitAllJoinsEveryJob) {
  Settled settled;
  RenderWorkers workers;
  std::promise<void> release;
  // A shared future can be copied into each job, so a single set_value opens the gate for all
  // four.
  std::shared_future<void> released = release.get_future().share();
  constexpr int kJobs = 4;
  for (int i = 0; i < kJobs; ++i) {
    workers.submit(
        [released, i]() -> core::Result<core::Json> {
          released.wait();
          return core::Json(i);
        },
        settled.settle());
  }
  // No job can finish before the gate opens, so the count is exactly 4 here, whatever the
  // scheduling.
  EXPECT_EQ(workers.running(), static_cast<std::size_t>(kJobs));
  std::thread releaser([&release] {
    // The delay gives wait_all time to start blocking while the jobs are still held; a wait_all
    // that returned early would then show too few results.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    release.set_value();
  });
  workers.wait_all();
  releaser.join();
  EXPECT_EQ(settled.results.size(), static_cast<std::size_t>(kJobs));
  EXPECT_EQ(workers.running(), 0u);
}

// The owner going away joins what is still running instead of leaving it detached.
TEST(RenderWorkers, DroppingTheOwnerJoinsRunningJobs) {
  Settled settled;
  std::atomic<bool> finished{false};
  {
    RenderWorkers workers;
    // There is no wait_all here: the closing brace runs the destructor while the job is most
    // likely still asleep, so the join has to come from there. The flag and the Settled live
    // outside the scope because the job writes to them until then.
    workers.submit(
        [&finished]() -> core::Result<core::Json> {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          finished = true;
          return core::Json(nullptr);
        },
        settled.settle());
  }
  EXPECT_TRUE(finished);
  EXPECT_EQ(settled.results.size(), 1u);
}

// A front end that fails while delivering an answer takes nothing else down.
TEST(RenderWorkers, ASettleThatThrowsIsContained) {
  RenderWorkers workers;
  std::atomic<int> calls{0};
  workers.submit([]() -> core::Result<core::Json> { return core::Json(1); },
                 [&calls](core::Result<core::Json>) {
                   ++calls;
                   // An exception that leaves a std::thread's function ends the whole process
                   // through std::terminate, so the workers have to catch this one. The count of 1
                   // also shows that a failed delivery is not tried again.
                   throw std::runtime_error("pipe closed");
                 });
  workers.wait_all();
  EXPECT_EQ(calls, 1);
  // Still usable afterwards.
  Settled settled;
  workers.submit([]() -> core::Result<core::Json> { return core::Json(2); }, settled.settle());
  workers.wait_all();
  ASSERT_EQ(settled.results.size(), 1u);
  EXPECT_EQ(settled.results[0].value(), core::Json(2));
}

// Many short renders one after another leave no threads behind and each settles once.
TEST(RenderWorkers, ManySubmissionsSettleOnceEach) {
  Settled settled;
  RenderWorkers workers;
  constexpr int kJobs = 200;
  for (int i = 0; i < kJobs; ++i)
    workers.submit([i]() -> core::Result<core::Json> { return core::Json(i); }, settled.settle());
  workers.wait_all();
  ASSERT_EQ(settled.results.size(), static_cast<std::size_t>(kJobs));
  std::vector<bool> seen(kJobs, false);
  // Each result carries its job's number. 200 results that set 200 different flags leave no room
  // for a repeat: if job 7 settled twice and job 8 not at all, the size would still be 200 but the
  // count 199.
  for (auto& result : settled.results) seen[static_cast<std::size_t>(result.value().get<int>())] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kJobs);
}

}  // namespace
}  // namespace kestrova::app
