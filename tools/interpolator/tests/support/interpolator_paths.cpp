/*
 * Builds the paths the tests need from two build macros, and looks on disk for the optional vendor
 * runner and model, so that a caller can tell a missing tool from a present one.
 */
#include "interpolator_paths.h"

namespace kestrova::interpolator::testing {

namespace fs = std::filesystem;

fs::path runner_path() { return KESTROVA_INTERPOLATOR_RUNNER; }

fs::path repository_root() { return KESTROVA_REPOSITORY_ROOT; }

std::optional<fs::path> vendor_runner() {
  const fs::path path = repository_root() / "binaries" / "vendor" / "rife-ncnn-vulkan";
  // With an error code the check does not throw; a failed lookup counts as missing.
  std::error_code error;
  if (fs::is_regular_file(path, error)) return path;
  return std::nullopt;
}

std::optional<fs::path> model_folder() {
  const fs::path folder = repository_root() / "binaries" / "models" / "rife-v4.6";
  std::error_code error;
  // Half a model counts as none.
  if (fs::exists(folder / "flownet.param", error) && fs::exists(folder / "flownet.bin", error)) return folder;
  return std::nullopt;
}

fs::path demonstration_clip() { return repository_root() / "ui" / "public" / "demo_sample.mp4"; }

}  // namespace kestrova::interpolator::testing
