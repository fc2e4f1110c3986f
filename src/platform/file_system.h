#pragma once
// The file system as the back end uses it: what a path names, folders and their entries, and files
// that must be new.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kestrova::platform {

namespace fs = std::filesystem;

// What makes a file the same file, whatever the path that names it: its device and inode, with
// the size and modification time that tell whether it has changed.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // modification time, nanoseconds since 1970

  // The same file on disk (hard links, symbolic links, "./" and ".." included).
  bool same_file(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
};

// Follows symbolic links; none when the path names nothing that can be read.
std::optional<FileIdentity> identify_file(const fs::path& path);

// True when the path's metadata can be read, following symbolic links.
bool path_exists(const fs::path& path);

// True when the path names a folder (following symbolic links).
bool is_folder(const fs::path& path);

// True when the path names a FIFO, socket or device: something that streams instead of holding data.
bool is_streamed_entry(const fs::path& path);

// Every entry the folder's listing yields, whatever its kind; none when it cannot be opened.
std::optional<std::uint32_t> count_folder_entries(const fs::path& folder);

// Creates an empty file with the permissions any file a program writes gets (0666 less the
// umask), failing when the name is taken. The error is the operating system's text ("File exists
// (os error 17)").
core::Status create_new_file(const fs::path& path);

// Flushes a file's content to the disk, then its folder's entry of it (so that a rename that
// follows never leaves an empty or torn file under the new name after a power loss). The error
// is the operating system's text.
core::Status sync_file(const fs::path& path);

// Renames a file in one step and flushes the folder's entries to the disk. The error is the
// operating system's text.
core::Status rename_durably(const fs::path& from, const fs::path& to);

// Replaces the file's content in one step, crash-safely: the content goes to a new temporary file
// beside it, is flushed to the disk, and the file is renamed over the old one (then the folder is
// flushed too). Whoever reads the file sees the old content or the new, never half of it. The
// error is the operating system's text.
core::Status write_file_atomically(const fs::path& path, std::string_view content);

// Creates one folder, private to the user (0700), failing when the name is taken, so that nobody
// else on a shared temporary folder can plant it in advance. The error is the operating system's
// text ("File exists (os error 17)").
core::Status create_private_folder(const fs::path& path);

// Makes `path` a folder private to the user (0700) when it is missing; an existing one must be a
// real folder (not a symbolic link) that belongs to the user and that nobody else can write to.
// The error says which of these it is not, or is the operating system's text.
core::Status make_or_check_private_folder(const fs::path& path);

// The user the process runs as, by name ("" when the system cannot tell).
std::string current_user_name();

// This machine's name and this process's number ("node07-4711"): a name no other process writing
// to a folder that several machines share uses at the same time.
std::string host_process_tag();

}  // namespace kestrova::platform
