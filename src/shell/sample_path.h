#pragma once
// Where the disk copy of the demonstration clip is, for the page's "Try with sample video" (its
// renders need a file on disk). The build decides two places: beside the build in the build tree,
// and the data folder once installed. A program that runs from anywhere else finds neither; it
// then writes the clip embedded in it to the user's cache folder, once, and uses that copy.

#include <filesystem>
#include <string>

namespace kestrova::shell {

// The page's path of the embedded clip.
inline constexpr const char* kDemonstrationClipAsset = "/demo_sample.mp4";

std::string demonstration_clip_path();

// `configured` when that file exists; else the copy in `cache_folder`/kestrova, written from the
// embedded clip when it is missing or incomplete; else (nothing embedded, or the cache folder
// cannot be written) `configured`, so that a render of it reports the missing file.
std::string demonstration_clip_path(const std::filesystem::path& configured, const std::filesystem::path& cache_folder);

}  // namespace kestrova::shell
