#pragma once
// PNG through libpng. Grey, palette and 16-bit pictures are read as 8-bit RGB; transparency is
// composited onto black.

#include <cstdint>
#include <span>
#include <vector>

#include "model/result.h"
#include "runner/image.h"

namespace kestrova::upscaler {

Result<Image> decode_png(std::span<const std::uint8_t> bytes);
Result<std::vector<std::uint8_t>> encode_png(const Image& image);

}  // namespace kestrova::upscaler
