#pragma once
// Which process a file or folder belongs to, recorded so that what a crashed or killed run left
// behind can be told from what a running one still uses: the process's number and the system's
// boot id (a number from before a restart names no process of this run of the system).

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::platform {

struct ProcessOwner {
  long pid = 0;
  std::string boot;  // the system's boot id when the record was made

  bool operator==(const ProcessOwner&) const = default;
};

// The running process.
ProcessOwner this_process();

// True while the recorded process may still be running: same boot, and a process with that number
// exists. (A number taken over by another process keeps its leftovers until the next restart or
// `kestrova clean`: never the other way round.)
bool is_running(const ProcessOwner& owner);

// "pid boot", and back; none for a text that is not a record.
std::string owner_text(const ProcessOwner& owner);
std::optional<ProcessOwner> parse_owner_text(std::string_view text);

// A short form for file names: "<pid>-<first 8 characters of the boot id>".
std::string owner_tag(const ProcessOwner& owner);
// Whether a tag names a process that may still run (compared with this boot's tag form).
bool tag_is_running(std::string_view tag);

}  // namespace kestrova::platform
