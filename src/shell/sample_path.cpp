#include "shell/sample_path.h"

#include <system_error>

#include "platform/file_system.h"
#include "platform/platform.h"
#include "shell/asset_table.h"

namespace kestrova::shell {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCachedClipName = "demo_sample.mp4";

// The build's copy for the program in its build folder; else the installed one, share/kestrova
// beside the program's bin folder.
fs::path configured_copy() {
  auto executable = platform::executable_path();
  if (!executable) return KESTROVA_BUILD_SAMPLE_PATH;
  std::error_code error;
  if (fs::equivalent(executable->parent_path(), fs::path(KESTROVA_BUILD_DIR), error)) return KESTROVA_BUILD_SAMPLE_PATH;
  return (executable->parent_path() / KESTROVA_SAMPLE_FROM_BINDIR).lexically_normal();
}

bool has_size(const fs::path& path, std::size_t size) {
  std::error_code error;
  auto found = fs::file_size(path, error);
  return !error && found == size;
}

// Written in one step, so that another instance starting at the same moment never sees half a clip.
bool write_whole_file(const fs::path& path, const std::string& content) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  return platform::write_file_atomically(path, content).ok();
}

}  // namespace

std::string demonstration_clip_path(const fs::path& configured, const fs::path& cache_folder) {
  std::error_code error;
  if (fs::is_regular_file(configured, error)) return configured.string();
  fs::path cached = cache_folder / "kestrova" / kCachedClipName;
  // An intact copy is found by its size, without unpacking the embedded clip.
  auto size = page_file_size(kDemonstrationClipAsset);
  if (size && has_size(cached, *size)) return cached.string();
  auto clip = find_page_file(kDemonstrationClipAsset);
  if (clip && write_whole_file(cached, clip->content)) return cached.string();
  return configured.string();
}

std::string demonstration_clip_path() {
  return demonstration_clip_path(configured_copy(), platform::user_cache_directory());
}

}  // namespace kestrova::shell
