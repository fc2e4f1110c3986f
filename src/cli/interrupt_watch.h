#pragma once
// Ctrl-C (SIGINT) and SIGTERM for the command-line renders: the first asks the running render to
// cancel and lets it clean up; the second kills its tool at once.
//
// The signals are blocked in every thread of the process while a watch exists (create it before
// any worker starts) and taken by the watch's own thread; child processes start with them
// unblocked and in their own process group, so a Ctrl-C typed at the terminal reaches only
// Kestrova.

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

namespace kestrova::cli {

class InterruptWatch {
 public:
  // `on_first` runs on the watch's thread; `on_second` runs there for every later signal.
  InterruptWatch(std::function<void()> on_first, std::function<void()> on_second);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  bool interrupted() const { return count_.load() > 0; }

 private:
  void watch();

  std::function<void()> on_first_;
  std::function<void()> on_second_;
  sigset_t signals_{};
  sigset_t previous_mask_{};
  std::atomic<int> count_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace kestrova::cli
