/*
 * Builds a self-contained folder for command tests and points the process at it through its
 * working directory and environment variables. The root folder comes first, as the other members
 * take their paths from it; the constructor then fills in the tool directory and the desktop
 * helpers. The free functions help tests compare output text.
 */
#include "cli/command_world.h"

#include <cstdlib>

#include "core/json.h"
#include "support/test_files.h"

namespace kestrova::test_support {
namespace {

std::string search_path_with(const fs::path& first) {
  const char* old = std::getenv("PATH");
  return first.string() + ":" + (old != nullptr ? old : "/usr/bin:/bin");
}

}  // namespace

CommandWorld::CommandWorld()
    : cwd_(root_.path()),
      tmpdir_("TMPDIR", (root_ / "tmp").string()),
      path_("PATH", search_path_with(root_ / "bin")),
      data_("XDG_DATA_HOME", (root_ / "data").string()),
      cache_("XDG_CACHE_HOME", (root_ / "cache").string()) {
  fs::create_directories(temp());
  fs::create_directories(root_ / "binaries/models");
  fs::copy_file(fs::path(KESTROVA_STAND_INS_DIR) / "realesrgan-ncnn-vulkan", root_ / "binaries/realesrgan-ncnn-vulkan");
  for (const char* model : {"realesr-general-x4v3", "realesrgan-x4plus", "realesr-animevideov3-x4"}) {
    write_file(root_ / "binaries/models" / (std::string(model) + ".param"), "stand-in model");
    write_file(root_ / "binaries/models" / (std::string(model) + ".bin"), "stand-in model");
  }
  // The session bus has no file manager here: the folder is opened instead.
  write_program(root_ / "bin/dbus-send", "exit 1");
  // Writes one argument per line to a .part file and renames it, so a test that sees xdg-open.args
  // sees it complete.
  write_program(root_ / "bin/xdg-open", "printf '%s\\n' \"$@\" > \"$0.args.part\" && mv \"$0.args.part\" \"$0.args\"");
}

fs::path CommandWorld::clip(const std::string& name, const ClipRecipe& recipe) {
  fs::path file = root_ / name;
  make_clip(file, recipe);
  return file;
}

std::vector<fs::path> CommandWorld::work_directories(const std::string& prefix) const {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(temp())) {
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
  }
  return found;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    // Without a final line feed this steps past the size and ends the loop: "a\n\nb" gives "a", ""
    // and "b", while "a\n" gives just "a".
    at = end + 1;
  }
  return lines;
}

std::string json_quoted(const std::string& text) { return core::to_json_text(core::Json(text)); }

}  // namespace kestrova::test_support
