#pragma once
// Where the render queue is kept between runs: one file, queue.json in the user's data folder
// ($XDG_DATA_HOME/kestrova, else ~/.local/share/kestrova), replaced in one step on every change
// so that a crash or a power loss leaves the old record or the new, never half of one.
//
// A file that cannot be read as a queue is never overwritten unseen: it is renamed to
// queue.json.bad beside it (replacing an older one) and the queue starts empty. When even that
// rename fails, the queue is not saved at all in this run, so that the file stays as it was.

#include <filesystem>
#include <optional>
#include <string>

#include "app/queue_record.h"
#include "core/result.h"

namespace kestrova::app {

// <user data folder>/kestrova/queue.json
std::filesystem::path default_queue_file();

class QueueStore {
 public:
  // An empty path keeps the queue in memory only: nothing is loaded or saved.
  explicit QueueStore(std::filesystem::path file) : file_(std::move(file)) {}

  const std::filesystem::path& file() const { return file_; }

  struct Loaded {
    QueueRecord record;
    std::optional<std::string> problem;  // what became of a file that could not be read
  };
  // The saved queue (empty when there is none).
  Loaded load();

  // Replaces the saved queue, making its folder when missing.
  core::Status save(const QueueRecord& record) const;

 private:
  std::filesystem::path file_;
  bool saving_ = true;  // false after a file that could not be read could not be kept aside either
};

}  // namespace kestrova::app
