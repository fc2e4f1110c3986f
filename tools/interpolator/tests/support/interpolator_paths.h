#pragma once
// Where the tests find the runner, the vendor's runner, the RIFE model and the demonstration clip:
// the development tool directory binaries/ (filled by scripts/setup-tools.sh) and the checkout.

#include <filesystem>
#include <optional>

namespace kestrova::interpolator::testing {

std::filesystem::path runner_path();
std::filesystem::path repository_root();
// binaries/vendor/rife-ncnn-vulkan, when there.
std::optional<std::filesystem::path> vendor_runner();
// binaries/models/rife-v4.6, when it holds the model's files.
std::optional<std::filesystem::path> model_folder();
std::filesystem::path demonstration_clip();

}  // namespace kestrova::interpolator::testing
