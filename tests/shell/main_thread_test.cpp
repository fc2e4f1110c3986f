// Handing work to the main loop from other threads, and dropping what never ran.

#include "shell/main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace kestrova::shell {
namespace {

// Runs the default main context (as the GTK loop does) until `done` holds.
template <typename Done>
void run_main_loop_until(Done done) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GSource* check = g_timeout_source_new(5);
  auto state = std::make_pair(loop, &done);
  g_source_set_callback(
      check,
      [](gpointer data) -> gboolean {
        auto* pair = static_cast<std::pair<GMainLoop*, Done*>*>(data);
        if ((*pair->second)()) g_main_loop_quit(pair->first);
        return G_SOURCE_CONTINUE;
      },
      &state, nullptr);
  g_source_attach(check, nullptr);
  g_main_loop_run(loop);
  g_source_destroy(check);
  g_source_unref(check);
  g_main_loop_unref(loop);
}

TEST(MainThread, WorkFromOtherThreadsRunsOnTheLoopThreadInPostingOrder) {
  const std::thread::id loop_thread = std::this_thread::get_id();
  std::vector<int> order;  // touched on the loop thread only
  std::atomic<int> off_thread{0};
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i) {
      post_to_main([&, i] {
        if (std::this_thread::get_id() != loop_thread) ++off_thread;
        order.push_back(i);
      });
    }
  });
  worker.join();
  run_main_loop_until([&] { return order.size() == 200; });
  EXPECT_EQ(off_thread.load(), 0);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
}

TEST(MainThread, RunOnMainRunsAtOnceInsideTheLoopAndPostsOutsideIt) {
  bool ran = false;
  run_on_main([&] { ran = true; });  // the loop is not running: posted
  EXPECT_FALSE(ran);
  bool ran_inside_first = false;
  run_main_loop_until([&] {
    if (!ran_inside_first) {
      bool inside = false;
      run_on_main([&] { inside = true; });
      ran_inside_first = inside;
    }
    return ran && ran_inside_first;
  });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(ran_inside_first);
}

TEST(MainThread, DroppedWorkNeverRunsAndIsDestroyed) {
  auto witness = std::make_shared<int>(0);
  std::weak_ptr<int> watch = witness;
  bool ran = false;
  std::thread worker([&, captured = std::move(witness)]() mutable {
    post_to_main([&ran, captured] { ran = true; });
    captured.reset();
  });
  worker.join();
  EXPECT_FALSE(watch.expired());  // the posted closure still holds it
  drop_pending_main_work();
  EXPECT_TRUE(watch.expired());
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace kestrova::shell
