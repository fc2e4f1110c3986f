/*
 * Makes a temporary folder for one run, with an owner record and separate input and output
 * folders, and deletes it when the object that holds it goes away. create hands out a
 * WorkDirectory only once all of these exist. Ownership of the folder moves with the object, and a
 * set kept_ flag stops the destructor from deleting.
 */
#include "render/work_directory.h"

#include <cerrno>
#include <chrono>
#include <fstream>

#include "platform/file_system.h"
#include "platform/os_error.h"

namespace kestrova::render {
namespace {

constexpr int kNameAttempts = 1000;
constexpr const char* kOwnerFile = "owner";

// Folders with their missing parents, 0777 before the umask.
core::Status create_folders(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) return core::make_error(platform::os_error_text(error.value()));
  return core::ok_status();
}

}  // namespace

// Reads only the first line; a missing or unreadable record reaches the parser as empty text.
std::optional<platform::ProcessOwner> work_directory_owner(const fs::path& folder) {
  std::ifstream in(folder / kOwnerFile);
  std::string text;
  std::getline(in, text);
  return platform::parse_owner_text(text);
}

// A clock set before 1970 gives 0 rather than a huge unsigned number.
unsigned long long wall_clock_millis() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return millis > 0 ? static_cast<unsigned long long>(millis) : 0ULL;
}

// Errors go to an ignored code instead of being thrown, which lets the destructor use it; a path
// already gone is no error.
void remove_tree(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

core::Result<WorkDirectory> WorkDirectory::create(const fs::path& temp, const std::string& prefix) {
  if (auto made = create_folders(temp); !made) return core::make_error(made.error());
  unsigned long long millis = wall_clock_millis();
  // A taken name moves on to the next number without reading the clock again, so runs started in
  // the same millisecond get neighbouring names.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt, ++millis) {
    fs::path candidate = temp / (prefix + std::to_string(millis));
    // Exclusive and private, so that nobody else on a shared temporary folder can plant the
    // folder in advance or read the frames in it.
    if (auto made = platform::create_private_folder(candidate); !made) {
      // Recognised by its text, so create_private_folder must report errors through os_error_text;
      // failures other than a taken name end the search.
      if (made.error() == platform::os_error_text(EEXIST)) continue;
      return core::make_error(made.error());
    }
    // Constructed before the remaining steps so that its destructor runs when one of them fails.
    WorkDirectory work(candidate);
    auto owner = platform::owner_text(platform::this_process());
    if (auto recorded = platform::write_file_atomically(candidate / kOwnerFile, owner); !recorded) {
      return core::make_error(recorded.error());
    }
    if (auto made = create_folders(work.in()); !made) return core::make_error(made.error());
    if (auto made = create_folders(work.out()); !made) return core::make_error(made.error());
    return work;
  }
  return core::make_error(platform::os_error_text(EEXIST));
}

WorkDirectory::WorkDirectory(WorkDirectory&& other) noexcept : path_(std::move(other.path_)), kept_(other.kept_) {
  // Without this the moved-from object's destructor would delete the folder the new object now
  // holds.
  other.kept_ = true;
  other.path_.clear();
}

WorkDirectory::~WorkDirectory() {
  if (!kept_) remove();
}

// The path stays set, so a second call, such as the destructor's after an explicit one, finds
// nothing left to delete.
void WorkDirectory::remove() {
  if (!path_.empty()) remove_tree(path_);
}

}  // namespace kestrova::render
