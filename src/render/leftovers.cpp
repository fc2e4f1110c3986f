/*
 * Walks the temporary folder and, when given, the output folder with one shared loop, each with
 * its own test for what is abandoned. Work folders are judged by name, then by owner or age;
 * temporary outputs by the tag in their name.
 */
#include "render/leftovers.h"

#include <array>
#include <chrono>
#include <string_view>

#include "render/pending_output.h"
#include "render/work_directory.h"

namespace kestrova::render {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 3> kWorkPrefixes{"kestrova_full_", "kestrova_preview_", "kestrova_segment_"};
// A work folder without an owner record (made by an older Kestrova) counts as abandoned after this.
constexpr auto kUnrecordedAge = std::chrono::hours(24);

bool is_work_folder_name(const std::string& name) {
  for (auto prefix : kWorkPrefixes) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

bool is_abandoned_work_folder(const fs::directory_entry& entry) {
  std::error_code error;
  // is_directory() follows links, so a link to a folder has to be turned away separately.
  if (!entry.is_directory(error) || entry.is_symlink(error)) return false;
  if (!is_work_folder_name(entry.path().filename().string())) return false;
  // A recorded owner decides alone: while it runs, the folder stays however old it is.
  if (auto owner = work_directory_owner(entry.path())) return !platform::is_running(*owner);
  auto written = fs::last_write_time(entry.path(), error);
  // A folder whose time cannot be read is kept. Without a record, one written 23 hours ago stays
  // and one of 25 hours goes.
  return !error && fs::file_time_type::clock::now() - written > kUnrecordedAge;
}

std::uint32_t remove_matching(const fs::path& folder, bool (*abandoned)(const fs::directory_entry&)) {
  std::uint32_t removed = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (!abandoned(entry)) continue;
    std::error_code ignored;
    if (fs::remove_all(entry.path(), ignored) > 0) ++removed;
  }
  return removed;
}

bool is_abandoned_output(const fs::directory_entry& entry) {
  std::error_code error;
  return entry.is_regular_file(error) && is_abandoned_pending_output(entry.path());
}

}  // namespace

std::uint32_t remove_leftovers(const fs::path& temp, const fs::path& output_folder) {
  std::uint32_t removed = remove_matching(temp, is_abandoned_work_folder);
  if (!output_folder.empty()) removed += remove_matching(output_folder, is_abandoned_output);
  return removed;
}

}  // namespace kestrova::render
