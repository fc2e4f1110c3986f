#pragma once
// The full render's output file while it is being made. The encoder writes under a temporary
// name beside the final one, and the file takes its final name only when the render has
// succeeded, so a failed or cancelled render never destroys an earlier result of the same name.

#include <filesystem>
#include <string>

#include "core/result.h"

namespace kestrova::render {

namespace fs = std::filesystem;

class PendingOutput {
 public:
  // Reserves ".NAME.kestrova-<ms>-<owner tag>.part" beside `final_path`: an empty file, created
  // exclusively, which also proves that the folder exists and can be written before any work is
  // done. The owner tag (process number and boot) tells a later run whether its maker still
  // runs. The error is the operating system's text.
  static core::Result<PendingOutput> reserve(const fs::path& final_path);

  PendingOutput(PendingOutput&& other) noexcept;
  PendingOutput& operator=(PendingOutput&&) = delete;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  // Removes the temporary file unless it was committed.
  ~PendingOutput();

  const fs::path& temporary() const { return temporary_; }

  // Renames the finished file over the final name, in one step. The error is the operating
  // system's text.
  core::Status commit();

 private:
  PendingOutput(fs::path final_path, fs::path temporary);

  fs::path final_;
  fs::path temporary_;
};

// True for a temporary output whose maker no longer runs (killed, crashed, from before a restart).
bool is_abandoned_pending_output(const fs::path& path);

// Refuses an output that is the source itself, however the two paths are spelt (links, "./",
// "..", another name of the same file).
core::Status check_output_is_not_source(const std::string& source, const std::string& output);

}  // namespace kestrova::render
