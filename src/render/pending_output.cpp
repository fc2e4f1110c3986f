/*
 * Reserves an empty file beside the final path, and commit() renames it into place. temporary_
 * also marks ownership: while it is not empty the destructor deletes that file, and both a commit
 * and a move clear it. is_abandoned_pending_output() reads back the name that temporary_name()
 * builds, so the two must change together.
 */
#include "render/pending_output.h"

#include <cerrno>

#include "platform/file_system.h"
#include "platform/os_error.h"
#include "platform/process_owner.h"
#include "render/work_directory.h"

namespace kestrova::render {
namespace {

constexpr int kNameAttempts = 1000;

constexpr std::string_view kMarker = ".kestrova-";
constexpr std::string_view kSuffix = ".part";

fs::path temporary_name(const fs::path& final_path, unsigned long long stamp) {
  // Staying in the final file's folder lets commit() use a plain rename instead of a copy across
  // file systems.
  return final_path.parent_path() / ("." + final_path.filename().string() + std::string(kMarker) +
                                     std::to_string(stamp) + "-" + platform::owner_tag(platform::this_process()) +
                                     std::string(kSuffix));
}

}  // namespace

core::Result<PendingOutput> PendingOutput::reserve(const fs::path& final_path) {
  unsigned long long stamp = wall_clock_millis();
  std::string last_error;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt, ++stamp) {
    fs::path candidate = temporary_name(final_path, stamp);
    auto created = platform::create_new_file(candidate);
    if (created) return PendingOutput(final_path, candidate);
    last_error = created.error();
    // Only a name already taken is worth another stamp; any other error ends the search and is
    // returned.
    if (last_error != platform::os_error_text(EEXIST)) break;
  }
  return core::make_error(last_error);
}

PendingOutput::PendingOutput(fs::path final_path, fs::path temporary)
    : final_(std::move(final_path)), temporary_(std::move(temporary)) {}

PendingOutput::PendingOutput(PendingOutput&& other) noexcept
    : final_(std::move(other.final_)), temporary_(std::move(other.temporary_)) {
  // A moved-from path has no guaranteed value; left uncleared, it could make the old object delete
  // the new owner's file.
  other.temporary_.clear();
}

PendingOutput::~PendingOutput() {
  if (temporary_.empty()) return;
  std::error_code ignored;
  fs::remove(temporary_, ignored);
}

core::Status PendingOutput::commit() {
  std::error_code error;
  fs::rename(temporary_, final_, error);
  // temporary_ is still set here, so the destructor removes the file after a failed rename.
  if (error) return core::make_error(platform::os_error_text(error.value()));
  temporary_.clear();
  return core::ok_status();
}

bool is_abandoned_pending_output(const fs::path& path) {
  std::string name = path.filename().string();
  if (!name.starts_with(".") || !name.ends_with(kSuffix)) return false;
  // Searched from the end because the output's own name may contain the marker too.
  auto marker = name.rfind(kMarker);
  if (marker == std::string::npos) return false;
  // "<ms>-<pid>-<boot>": the owner tag follows the first dash.
  std::string_view stamped(name);
  stamped = stamped.substr(marker + kMarker.size(), stamped.size() - marker - kMarker.size() - kSuffix.size());
  auto dash = stamped.find('-');
  if (dash == std::string_view::npos) return false;
  return !platform::tag_is_running(stamped.substr(dash + 1));
}

core::Status check_output_is_not_source(const std::string& source, const std::string& output) {
  auto source_file = platform::identify_file(source);
  auto output_file = platform::identify_file(output);
  // An output that cannot be identified, such as one not made yet, passes.
  if (source_file && output_file && source_file->same_file(*output_file)) {
    return core::make_error("The output would overwrite the source video: " + output);
  }
  return core::ok_status();
}

}  // namespace kestrova::render
