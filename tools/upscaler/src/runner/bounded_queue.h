#pragma once
// A first-in first-out hand-over between threads that holds at most `capacity` items, so that a
// fast producer waits instead of filling memory. Closed when its last producer is done.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace kestrova::upscaler {

template <typename T>
class BoundedQueue {
 public:
  BoundedQueue(size_t capacity, int producers) : capacity_(capacity), producers_(producers) {}

  void push(T item) {
    std::unique_lock lock(mutex_);
    not_full_.wait(lock, [&] { return items_.size() < capacity_; });
    items_.push_back(std::move(item));
    not_empty_.notify_one();
  }

  // None once the queue is empty and every producer is done.
  std::optional<T> pop() {
    std::unique_lock lock(mutex_);
    not_empty_.wait(lock, [&] { return !items_.empty() || producers_ == 0; });
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    not_full_.notify_one();
    return item;
  }

  void producer_done() {
    std::lock_guard lock(mutex_);
    if (--producers_ == 0) not_empty_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable not_full_;
  std::condition_variable not_empty_;
  std::deque<T> items_;
  size_t capacity_;
  int producers_;
};

}  // namespace kestrova::upscaler
