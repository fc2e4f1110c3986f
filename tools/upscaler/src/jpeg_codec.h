#pragma once
// JPEG through libjpeg-turbo.

#include <cstdint>
#include <span>
#include <vector>

#include "image.h"
#include "result.h"

namespace kestrova::upscaler {

Result<Image> decode_jpeg(std::span<const std::uint8_t> bytes);
// Quality 95 without chroma subsampling: the frames are encoded once more into video afterwards.
Result<std::vector<std::uint8_t>> encode_jpeg(const Image& image);

}  // namespace kestrova::upscaler
