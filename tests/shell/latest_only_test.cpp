// The mailbox behind progress events: a backlog never grows beyond one item, the newest wins, and
// exactly one wake-up is asked for per item that gets taken.

#include "shell/latest_only.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kestrova::shell {
namespace {

TEST(LatestOnly, NewerItemsReplaceOneThatWasNotTaken) {
  LatestOnly box;
  EXPECT_FALSE(box.take());
  EXPECT_TRUE(box.offer("1"));   // empty: wake the taker
  EXPECT_FALSE(box.offer("2"));  // a wake-up is already on its way
  EXPECT_FALSE(box.offer("3"));
  EXPECT_EQ(box.take(), "3");
  EXPECT_FALSE(box.take());
  EXPECT_TRUE(box.offer("4"));
  EXPECT_EQ(box.take(), "4");
}

TEST(LatestOnly, UnderContentionTheLastItemAlwaysArrivesWithOneWakeUpPerTake) {
  LatestOnly box;
  std::atomic<int> wake_ups{0};
  std::atomic<bool> done{false};
  std::vector<std::string> taken;
  std::thread taker([&] {
    for (;;) {
      bool finished = done.load();
      if (auto item = box.take()) taken.push_back(*item);
      if (finished && taken.size() > 0 && taken.back() == "19999") break;
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 20000; ++i) {
    if (box.offer(std::to_string(i))) ++wake_ups;
  }
  done = true;
  taker.join();
  ASSERT_FALSE(taken.empty());
  EXPECT_EQ(taken.back(), "19999");
  // Items arrive in order (none older than one already seen) and never more often than asked for.
  for (std::size_t i = 1; i < taken.size(); ++i) EXPECT_LT(std::stoi(taken[i - 1]), std::stoi(taken[i]));
  EXPECT_LE(static_cast<int>(taken.size()), wake_ups.load());
}

}  // namespace
}  // namespace kestrova::shell
