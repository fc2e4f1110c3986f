/*
 * Sets the policy, then replaces the process; the second start finds it set and returns,
 * preventing a loop.
 */
#include "openmp_waiting.h"

#include <unistd.h>

#include <cstdlib>

namespace kestrova::interpolator {

void start_again_with_sleeping_threads(char** argv) {
  if (std::getenv("OMP_WAIT_POLICY") || std::getenv("GOMP_SPINCOUNT")) return;
  ::setenv("OMP_WAIT_POLICY", "PASSIVE", 1);
  ::execv("/proc/self/exe", argv);
}

}  // namespace kestrova::interpolator
