#include "shell/sample_path.h"

#include <filesystem>

#include "platform/platform.h"

namespace kestrova::shell {

std::string demonstration_clip_path() {
  namespace fs = std::filesystem;
  auto executable = platform::executable_path();
  std::error_code error;
  if (executable && fs::equivalent(executable->parent_path(), fs::path(KESTROVA_BUILD_DIR), error)) {
    return KESTROVA_BUILD_SAMPLE_PATH;
  }
  return KESTROVA_INSTALLED_SAMPLE_PATH;
}

}  // namespace kestrova::shell
