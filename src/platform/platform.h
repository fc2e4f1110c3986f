#pragma once
// Everything that differs between operating systems, behind one header. Each system has its own
// source file (platform_linux.cpp, platform_macos.cpp); the build picks one.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/child_process.h"

namespace kestrova::platform {

// Operating system and processor architecture the program was built for.
std::string_view build_os();    // "macos", "linux", ...
std::string_view build_arch();  // "aarch64", "x86_64", ...

// The platform's H.264 encoder for ffmpeg ("h264_videotoolbox" on macOS, "libx264" elsewhere).
std::string_view h264_encoder();

// Sets the name under which the system lists the process.
void set_program_name(const char* name);

// Path of the running executable, if the system can tell.
std::optional<std::filesystem::path> executable_path();

// Where work directories go: TMPDIR when set, else the system's per-user temporary folder, else
// /tmp.
std::filesystem::path temp_directory();

// The user's cache folder, where the program may keep files it can make again: on Linux
// XDG_CACHE_HOME when it is an absolute path, else ~/.cache; on macOS ~/Library/Caches. Without a
// home folder, the temporary folder.
std::filesystem::path user_cache_directory();

// The user's data folder, where the program keeps what the user would miss if it went (the render
// queue): on Linux XDG_DATA_HOME when it is an absolute path, else ~/.local/share; on macOS
// ~/Library/Application Support. Without a home folder, the temporary folder.
std::filesystem::path user_data_directory();

// The processor's brand text exactly as the system reports it (untrimmed), or none.
std::optional<std::string> processor_brand_text();

// The chip name shown when the system reports none.
std::string_view fallback_chip_name();

// Tool folders that belong to the installed program, nearest first, for the folder that holds the
// running executable: on macOS the application bundle's "../Resources/binaries", then "binaries"
// beside the executable; elsewhere "binaries" beside it, then the installed tool folder
// (bin/../lib/kestrova).
std::vector<std::filesystem::path> installed_tool_folders(const std::filesystem::path& executable_folder);

// What tells this run of the system from every other one (Linux: the kernel's boot id; macOS: the
// boot time), so that a process number recorded before a restart is never taken for a live one.
std::string boot_id();

// Where the system's package managers put command-line programs, in search order.
std::vector<std::filesystem::path> system_program_folders();

// The two ends of a pipe. Both are closed on exec from the moment they exist, so that a child
// started on another thread at the same time never inherits them (a child holding the write end
// of another child's error stream would keep its reader waiting for an end that never comes).
struct PipeEnds {
  UniqueFd read;
  UniqueFd write;
};
core::Result<PipeEnds> make_pipe();

// Shows the file in the system's file manager. Returns a started helper process that the caller
// keeps until it ends, if one was started, or the operating-system error text of a failure to
// start it. What the file manager then does is not checked.
core::Result<std::optional<ChildProcess>> reveal_in_file_manager(const std::string& path);

}  // namespace kestrova::platform
