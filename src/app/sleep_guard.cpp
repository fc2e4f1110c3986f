/*
 * Counts running renders under a mutex, requesting the sleep hold when the first starts and
 * dropping it when the last ends.
 */
#include "app/sleep_guard.h"

namespace kestrova::app {

void SleepGuard::full_render_started() {
  std::lock_guard lock(mutex_);
  if (running_++ == 0) hold_ = platform::SleepInhibitor::take(kRenderingReason);
}

void SleepGuard::full_render_ended(const core::Result<std::string>&, bool) {
  std::lock_guard lock(mutex_);
  // With two renders running, the first end only lowers the count to one.
  if (running_ > 0 && --running_ == 0) hold_.reset();
}

bool SleepGuard::holding() const {
  std::lock_guard lock(mutex_);
  return hold_.has_value();
}

}  // namespace kestrova::app
