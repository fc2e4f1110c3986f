#pragma once
// What the page asks of the native open dialog ("shell.open_dialog").

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace kestrova::shell {

inline constexpr const char* kOpenDialogFacility = "shell.open_dialog";

struct FileFilter {
  std::string name;                     // "Video"
  std::vector<std::string> extensions;  // "mp4", "mov" (no dot)
};

struct OpenDialogOptions {
  bool directory = false;  // pick a folder instead of files
  bool multiple = false;   // answer with a list of paths
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
};

// Arguments: {directory: boolean, multiple: boolean, title?: string|null,
// filters?: [{name: string, extensions: string[]}]|null}. Errors name the key.
core::Result<OpenDialogOptions> read_open_dialog_options(const core::Json& arguments);

}  // namespace kestrova::shell
