/*
 * Reads the saved render queue from its JSON file and writes it back. load() turns a missing file
 * into an empty record and moves an unreadable one aside, with a text saying what became of it.
 * When the move fails too, load() clears saving_, and save() then refuses on that store, so load()
 * has to come before the first save().
 */
#include "app/queue_store.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/file_system.h"
#include "platform/platform.h"

namespace kestrova::app {
namespace {

namespace fs = std::filesystem;

// The file's text; none when it cannot be read (the reason in `why`).
std::optional<std::string> read_text(const fs::path& file, std::string& why) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    why = "it cannot be opened";
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    why = "it cannot be read";
    return std::nullopt;
  }
  // An empty file gives empty text, not none; whether that is a queue is left to parse_queue().
  return text.str();
}

core::Result<QueueRecord> parse_queue(const std::string& text) {
  auto json = core::parse_message(text);
  if (!json) return core::make_error(json.error());
  return queue_record_from_saved(json.value());
}

}  // namespace

fs::path default_queue_file() { return platform::user_data_directory() / "kestrova" / "queue.json"; }

QueueStore::Loaded QueueStore::load() {
  if (file_.empty()) return {};
  std::error_code error;
  // The link itself is looked at, not its target: a dangling link counts as a file that cannot be
  // opened and is moved aside.
  if (!fs::exists(fs::symlink_status(file_, error))) return {};
  std::string why;
  auto text = read_text(file_, why);
  if (text) {
    auto record = parse_queue(*text);
    if (record) return {std::move(record).value(), std::nullopt};
    why = record.error();
  }
  fs::path aside = file_;
  // Appends to the name itself, queue.json to queue.json.bad; operator/= would name a child of the
  // file.
  aside += ".bad";
  fs::rename(file_, aside, error);
  if (error) {
    saving_ = false;
    return {{},
            "The saved render queue " + file_.string() + " cannot be read (" + why + ") nor kept aside (" +
                error.message() + "): the queue starts empty and is not saved in this run."};
  }
  return {{},
          "The saved render queue " + file_.string() + " cannot be read (" + why + "): it is kept as " +
              aside.string() + " and the queue starts empty."};
}

core::Status QueueStore::save(const QueueRecord& record) const {
  // Success, so that callers need not treat a memory-only queue as a failed save.
  if (file_.empty()) return core::ok_status();
  if (!saving_) return core::make_error("The render queue is not saved in this run");
  std::error_code error;
  fs::create_directories(file_.parent_path(), error);
  if (error) return core::make_error("Cannot make " + file_.parent_path().string() + ": " + error.message());
  std::string text = core::to_json_text(to_saved_json(record));
  text += '\n';
  return platform::write_file_atomically(file_, text);
}

}  // namespace kestrova::app
