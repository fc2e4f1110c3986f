#pragma once
// Reading and writing picture files. The format of a file being read is recognised from its first
// bytes, not from its name.

#include <filesystem>

#include "model/result.h"
#include "runner/image.h"

namespace kestrova::upscaler {

Result<Image> load_image(const std::filesystem::path& path);
Status save_image(const std::filesystem::path& path, const Image& image, ImageFormat format);

const char* format_extension(ImageFormat format);  // "jpg" or "png"

}  // namespace kestrova::upscaler
