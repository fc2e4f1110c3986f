#pragma once

#include <string>

namespace kestrova::media {

// A file path as an argument for ffmpeg or ffprobe. A relative path that ffmpeg would take for an
// option ("-y.mp4") or a protocol ("concat:a|b.mp4") is written as "./" + path, which names the
// same file; every other path is passed as it is.
std::string media_path_argument(const std::string& path);

}  // namespace kestrova::media
