#pragma once
// JPEG through libjpeg-turbo.

#include <cstdint>
#include <span>
#include <vector>

#include "model/result.h"
#include "runner/image.h"

namespace kestrova::upscaler {

Result<Image> decode_jpeg(std::span<const std::uint8_t> bytes);
// Quality 95 with 4:2:0 chroma, like the frames the pipelines extract and the video they encode.
Result<std::vector<std::uint8_t>> encode_jpeg(const Image& image);

}  // namespace kestrova::upscaler
