#pragma once
// The signals that ask a program to stop (Ctrl-C's SIGINT, and SIGTERM, SIGHUP and SIGQUIT, which
// a reboot, a logout, a closed terminal, `timeout` or a batch system's time limit send), turned
// into calls on a thread of the watch's own: the command line uses the first to ask the running
// render to stop, keeping its finished work, and any later one to kill its tool at once.
//
// While a watch exists, these signals are caught by a handler that only notes them in a pipe (the
// only thing a handler may safely do), whichever thread they land on; the watch's own thread reads
// the pipe and acts. Child processes start with default dispositions and in their own process group,
// so a Ctrl-C typed at the terminal reaches only Kestrova.

#include <array>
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
  // The first signal's number (0 before any): a program stopped by it exits with 128 + that.
  int first_signal() const { return first_signal_.load(); }

 private:
  void watch();

  std::function<void()> on_first_;
  std::function<void()> on_second_;
  UniqueFd read_end_;
  UniqueFd write_end_;
  std::array<struct sigaction, 4> previous_{};
  std::atomic<int> count_{0};
  std::atomic<int> first_signal_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace kestrova::platform
