/*
 * Turns path macros fixed at compile time into the locations tests need, and gives each
 * TemporaryFolder its own directory on disk.
 */
#include "test_paths.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace kestrova::upscaler::testing {

std::filesystem::path runner_path() { return KESTROVA_UPSCALER_RUNNER; }

std::filesystem::path fixture_path(const std::string& name) {
  return std::filesystem::path(KESTROVA_UPSCALER_FIXTURES) / name;
}

std::filesystem::path committed_calibration(const std::string& file_name) {
  return std::filesystem::path(KESTROVA_REPOSITORY_ROOT) / "tools" / "upscaler" / "calibration" /
         (file_name + ".int8.json");
}

std::optional<std::filesystem::path> find_model_folder(const std::string& file_name) {
  const std::filesystem::path root = KESTROVA_REPOSITORY_ROOT;
  const std::filesystem::path folder = root / "binaries" / "models";
  std::error_code error;
  // Both files must exist for the folder to count. With the error_code form a failed lookup reads
  // as absent instead of throwing.
  if (std::filesystem::exists(folder / (file_name + ".param"), error) &&
      std::filesystem::exists(folder / (file_name + ".bin"), error))
    return folder;
  return std::nullopt;
}

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrova-upscaler-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy of
  // the pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) throw std::runtime_error("cannot make a temporary folder");
  path_ = buffer.data();
}

TemporaryFolder::~TemporaryFolder() {
  // Removal errors are dropped because throwing from a destructor would end the test program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace kestrova::upscaler::testing
