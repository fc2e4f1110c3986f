/*
 * Saves the current folder before switching to another and goes back on destruction, where a
 * failure is ignored because destructors must not throw.
 */
#include "support/working_directory.h"

#include <system_error>

namespace kestrova::test_support {

WorkingDirectoryScope::WorkingDirectoryScope(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(folder);
}

WorkingDirectoryScope::~WorkingDirectoryScope() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

}  // namespace kestrova::test_support
