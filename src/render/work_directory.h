#pragma once
// A render's private temporary folder: prefix + wall-clock milliseconds, created exclusively with
// mode 0700, holding the frame folders "in" and "out" and the record of the process that owns it
// ("owner"). Removed with everything in it when its owner goes away, unless kept; what a killed
// process left is removed by the next render (remove_leftovers).

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"
#include "platform/process_owner.h"

namespace kestrova::render {

namespace fs = std::filesystem;

class WorkDirectory {
 public:
  // Makes temp/<prefix><wall-clock milliseconds> (the next free millisecond when the name is taken),
  // then "in" and "out".
  // The error is the operating system's message for the creation that failed.
  static core::Result<WorkDirectory> create(const fs::path& temp, const std::string& prefix);

  WorkDirectory(WorkDirectory&& other) noexcept;
  WorkDirectory& operator=(WorkDirectory&&) = delete;
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;
  ~WorkDirectory();

  const fs::path& path() const { return path_; }
  fs::path in() const { return path_ / "in"; }
  fs::path out() const { return path_ / "out"; }

  // Leave the folder on disk when the owner goes away.
  void keep() { kept_ = true; }
  // Delete it now (outcome ignored).
  void remove();

 private:
  explicit WorkDirectory(fs::path path) : path_(std::move(path)) {}

  fs::path path_;
  bool kept_ = false;
};

// The owner record of a work folder, when it has one.
std::optional<platform::ProcessOwner> work_directory_owner(const fs::path& folder);

// Milliseconds since 1970 by the wall clock (0 before 1970).
unsigned long long wall_clock_millis();

// Recursive delete; errors ignored.
void remove_tree(const fs::path& path);

}  // namespace kestrova::render
