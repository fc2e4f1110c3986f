#pragma once
// Keeps short-lived helper processes that nobody waits for (file-manager launchers) until they
// end, so that none is left as a zombie.

#include <mutex>
#include <vector>

#include "platform/child_process.h"

namespace kestrova::platform {

class ChildReaper {
 public:
  void adopt(ChildProcess child);
  // Children that are still running when the reaper goes away are killed and reaped.
  ~ChildReaper() = default;

 private:
  std::mutex mutex_;
  std::vector<ChildProcess> children_;
};

}  // namespace kestrova::platform
