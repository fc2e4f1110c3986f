/*
 * Each adoption first sweeps out, under the mutex, the children that try_wait has just reaped or
 * cannot query, then stores the new one.
 */
#include "platform/child_reaper.h"

#include <algorithm>

namespace kestrova::platform {

void ChildReaper::adopt(ChildProcess child) {
  std::lock_guard lock(mutex_);
  std::erase_if(children_, [](ChildProcess& kept) {
    auto status = kept.try_wait();
    return !status || status.value().has_value();
  });
  children_.push_back(std::move(child));
}

}  // namespace kestrova::platform
