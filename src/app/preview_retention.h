#pragma once
// What becomes of a finished preview's folder (its two clips) once the front end has been told
// where they are. The command line and `kestrova ipc` hand the clips to their caller, who keeps
// them; the window shows one pair at a time and keeps nothing it no longer shows.

#include <filesystem>
#include <mutex>
#include <optional>

#include "core/records.h"

namespace kestrova::app {

class PreviewRetention {
 public:
  virtual ~PreviewRetention() = default;
  // A preview finished with these clips; called on the render's worker thread.
  virtual void finished(const core::PreviewOutput& clips) = 0;
  // The front end no longer shows the latest preview (its video was removed or replaced).
  virtual void discard() = 0;
};

// The clips are the caller's: nothing is removed.
class KeepEveryPreview final : public PreviewRetention {
 public:
  void finished(const core::PreviewOutput&) override {}
  void discard() override {}
};

// Only the preview on show is kept: its folder is removed when the next preview finishes, when it
// is discarded and when this owner goes away (the window closes).
class KeepLatestPreview final : public PreviewRetention {
 public:
  KeepLatestPreview() = default;
  KeepLatestPreview(const KeepLatestPreview&) = delete;
  KeepLatestPreview& operator=(const KeepLatestPreview&) = delete;
  ~KeepLatestPreview() override;

  void finished(const core::PreviewOutput& clips) override;
  void discard() override;

 private:
  std::mutex mutex_;
  std::optional<std::filesystem::path> latest_;
};

// The preview work folder that holds both clips, or none when they are not in one (only such a
// folder is ever removed).
std::optional<std::filesystem::path> preview_folder_of(const core::PreviewOutput& clips);

}  // namespace kestrova::app
