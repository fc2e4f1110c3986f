#pragma once

#include <optional>
#include <string>

namespace kestrova::shell {

struct WindowOptions {
  std::optional<std::string> video_path;  // opened at start when given
  bool automation = false;                // let WebKit's WebDriver drive the window (tests)
};

// Runs the application window until the user quits. Returns the process exit status.
int run(const WindowOptions& options);

}  // namespace kestrova::shell
