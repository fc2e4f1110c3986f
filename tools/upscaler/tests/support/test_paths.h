#pragma once
// Where the tests find the runner, the model files and their fixtures.

#include <filesystem>
#include <optional>
#include <string>

namespace kestrova::upscaler::testing {

std::filesystem::path runner_path();
std::filesystem::path fixture_path(const std::string& name);
// The committed int8 calibration of a model: tools/upscaler/calibration/<file name>.int8.json.
std::filesystem::path committed_calibration(const std::string& file_name);

// The folder that holds <name>.param and <name>.bin: the development tool directory's "models"
// (filled by scripts/setup-tools.sh).
std::optional<std::filesystem::path> find_model_folder(const std::string& file_name);

// A fresh folder under the system's temporary folder, removed with everything in it when dropped.
class TemporaryFolder {
 public:
  TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kestrova::upscaler::testing
