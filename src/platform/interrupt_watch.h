#pragma once
// Ctrl-C (SIGINT) and SIGTERM, turned into calls on a thread of the watch's own: the command line
// uses the first to ask the running render to cancel and the second to kill its tool at once.
//
// While a watch exists, both signals are caught by a handler that only notes them in a pipe (the
// only thing a handler may safely do), whichever thread they land on; the watch's own thread reads
// the pipe and acts. Child processes start with default dispositions and in their own process group,
// so a Ctrl-C typed at the terminal reaches only Kestrova.

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

#include "platform/unique_fd.h"

namespace kestrova::platform {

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
  UniqueFd read_end_;
  UniqueFd write_end_;
  struct sigaction previous_int_ {};
  struct sigaction previous_term_ {};
  std::atomic<int> count_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace kestrova::platform
