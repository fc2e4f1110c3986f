/*
 * Tracks the folder of the latest finished preview and deletes it once it is replaced or
 * discarded. The mutex guards only the exchange of the remembered path; the deletion follows
 * outside it, so other callers do not wait for the disk.
 */
#include "app/preview_retention.h"

#include <string>
#include <utility>

#include "render/render_job.h"
#include "render/work_directory.h"

namespace kestrova::app {

std::optional<std::filesystem::path> preview_folder_of(const core::PreviewOutput& clips) {
  std::filesystem::path folder = std::filesystem::path(clips.original_path).parent_path();
  if (folder.empty() || std::filesystem::path(clips.enhanced_path).parent_path() != folder) return std::nullopt;
  const std::string name = folder.filename().string();
  const std::string prefix = render::profile_for(render::RenderKind::Preview).work_prefix;
  // The name must be longer than the prefix: a folder called exactly like the prefix is refused.
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return folder;
}

KeepLatestPreview::~KeepLatestPreview() { discard(); }

void KeepLatestPreview::finished(const core::PreviewOutput& clips) {
  auto folder = preview_folder_of(clips);
  if (!folder) return;
  std::optional<std::filesystem::path> replaced;
  {
    std::lock_guard lock(mutex_);
    // Without this check, a folder reported twice would be deleted as its own predecessor.
    if (latest_ == folder) return;
    replaced = std::exchange(latest_, std::move(folder));
  }
  if (replaced) render::remove_tree(*replaced);
}

void KeepLatestPreview::discard() {
  std::optional<std::filesystem::path> discarded;
  {
    std::lock_guard lock(mutex_);
    discarded = std::exchange(latest_, std::nullopt);
  }
  if (discarded) render::remove_tree(*discarded);
}

}  // namespace kestrova::app
