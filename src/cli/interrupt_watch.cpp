/*
 * Blocks SIGINT and SIGTERM and collects them on a thread of its own, so the callbacks run as
 * ordinary code and not inside a signal handler.
 */
#include "cli/interrupt_watch.h"

#include <pthread.h>

#include <ctime>

namespace kestrova::cli {

InterruptWatch::InterruptWatch(std::function<void()> on_first, std::function<void()> on_second)
    : on_first_(std::move(on_first)), on_second_(std::move(on_second)) {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  // Must precede the thread's start: new threads inherit the mask, and `sigtimedwait` needs the
  // signals blocked.
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_mask_);
  thread_ = std::thread([this] { watch(); });
}

InterruptWatch::~InterruptWatch() {
  stopping_ = true;
  // Joined before the old mask returns, so no callback runs once the watch is gone.
  thread_.join();
  pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

void InterruptWatch::watch() {
  const timespec tick{0, 100'000'000};
  while (!stopping_) {
    // A timeout also lands here, which lets the loop notice `stopping_` within about a tenth of a
    // second.
    if (sigtimedwait(&signals_, nullptr, &tick) < 0) continue;
    if (count_.fetch_add(1) == 0) {
      on_first_();
    } else {
      on_second_();
    }
  }
}

}  // namespace kestrova::cli
