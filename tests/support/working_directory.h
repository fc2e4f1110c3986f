#pragma once
// Works from another folder for one scope; the previous working directory comes back when the
// scope ends. The tool lookup reads the working directory, so tests place their fake tools this way.

#include <filesystem>

namespace kestrova::test_support {

class WorkingDirectoryScope {
 public:
  explicit WorkingDirectoryScope(const std::filesystem::path& folder);
  ~WorkingDirectoryScope();
  WorkingDirectoryScope(const WorkingDirectoryScope&) = delete;
  WorkingDirectoryScope& operator=(const WorkingDirectoryScope&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace kestrova::test_support
