/*
 * Converts between PNG bytes and 8-bit RGB pictures through libpng's simplified API, in which one
 * png_image carries the state and the error text from call to call.
 */
#include "runner/png_codec.h"

#include <png.h>

#include <string>

namespace kestrova::upscaler {
namespace {

// png_image owns libpng state until png_image_free.
struct PngImage {
  png_image image{};
  PngImage() { image.version = PNG_IMAGE_VERSION; }
  ~PngImage() { png_image_free(&image); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
  std::string failure() const { return std::string("PNG: ") + image.message; }
};

}  // namespace

Result<Image> decode_png(std::span<const std::uint8_t> bytes) {
  PngImage png;
  if (!png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size())) return make_error(png.failure());
  // Set after the header is read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // which depends on it.
  png.image.format = PNG_FORMAT_RGB;
  Image image{static_cast<int>(png.image.width), static_cast<int>(png.image.height), {}};
  image.rgb.resize(PNG_IMAGE_SIZE(png.image));
  // Without a background colour, transparent pixels blend onto what the buffer holds: the zeros
  // from resize, hence black.
  if (!png_image_finish_read(&png.image, nullptr, image.rgb.data(), 0, nullptr)) return make_error(png.failure());
  return image;
}

Result<std::vector<std::uint8_t>> encode_png(const Image& image) {
  PngImage png;
  png.image.width = static_cast<png_uint_32>(image.width);
  png.image.height = static_cast<png_uint_32>(image.height);
  png.image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With no memory given, this call only reports the size needed; the second call writes and sets
  // size to the bytes used.
  if (!png_image_write_to_memory(&png.image, nullptr, &size, 0, image.rgb.data(), 0, nullptr))
    return make_error(png.failure());
  std::vector<std::uint8_t> bytes(size);
  if (!png_image_write_to_memory(&png.image, bytes.data(), &size, 0, image.rgb.data(), 0, nullptr))
    return make_error(png.failure());
  bytes.resize(size);
  return bytes;
}

}  // namespace kestrova::upscaler
