#pragma once
// A one-item mailbox between threads where only the newest item matters: a new item replaces
// one that has not been taken yet. offer() says when the taker needs to be woken, so that at
// most one wake-up is ever outstanding however fast items arrive.

#include <mutex>
#include <optional>
#include <string>

namespace kestrova::shell {

class LatestOnly {
 public:
  // Stores `item`. True when the box was empty, i.e. the caller must arrange one take().
  bool offer(std::string item) {
    std::lock_guard lock(mutex_);
    bool was_empty = !item_.has_value();
    item_ = std::move(item);
    return was_empty;
  }

  // The newest item, emptying the box.
  std::optional<std::string> take() {
    std::lock_guard lock(mutex_);
    std::optional<std::string> item;
    item.swap(item_);
    return item;
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> item_;  // guarded by mutex_
};

}  // namespace kestrova::shell
