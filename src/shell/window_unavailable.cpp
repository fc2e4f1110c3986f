// Stand-in until the desktop window is built.

#include <cstdio>

#include "shell/window_options.h"

namespace kestrova::shell {

int run(const WindowOptions&) {
  std::fprintf(stderr,
               "kestrova: this build has no window yet; use the headless commands (kestrova --help)\n");
  return 1;
}

}  // namespace kestrova::shell
