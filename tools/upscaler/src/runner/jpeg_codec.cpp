/*
 * Converts between JPEG bytes and 8-bit RGB pictures through the TurboJPEG API. Each call creates
 * its own handle, and the owning pointers release handle and buffer on every return path. Library
 * failures come back as error results with the library's message.
 */
#include "runner/jpeg_codec.h"

#include <turbojpeg.h>

#include <memory>
#include <string>

namespace kestrova::upscaler {
namespace {

constexpr int kQuality = 95;

struct HandleCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct BufferFreer {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

// The message is read from the handle, so it has to be copied into the string while the handle
// still exists.
std::string failure(void* handle) { return std::string("JPEG: ") + tjGetErrorStr2(handle); }

}  // namespace

Result<Image> decode_jpeg(std::span<const std::uint8_t> bytes) {
  Handle handle(tjInitDecompress());
  if (!handle) return make_error("JPEG: cannot start the decoder");
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  // The header comes first because its width and height size the pixel buffer that the decoder
  // fills.
  if (tjDecompressHeader3(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height,
                          &subsampling, &colorspace) != 0)
    return make_error(failure(handle.get()));
  Image image{width, height, std::vector<std::uint8_t>(static_cast<size_t>(width) * height * 3)};
  // A nonzero status can also mean a warning, as for a file that ends early; only a fatal error
  // rejects the picture, otherwise what was decoded is kept.
  if (tjDecompress2(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), image.rgb.data(), width, 0,
                    height, TJPF_RGB, TJFLAG_ACCURATEDCT) != 0 &&
      tjGetErrorCode(handle.get()) == TJERR_FATAL)
    return make_error(failure(handle.get()));
  return image;
}

Result<std::vector<std::uint8_t>> encode_jpeg(const Image& image) {
  Handle handle(tjInitCompress());
  if (!handle) return make_error("JPEG: cannot start the encoder");
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const int status = tjCompress2(handle.get(), image.rgb.data(), image.width, 0, image.height, TJPF_RGB, &buffer, &size,
                                 TJSAMP_420, kQuality, TJFLAG_ACCURATEDCT);
  // Takes ownership before the status check, so a buffer allocated by a failed compression is
  // freed too.
  std::unique_ptr<unsigned char, BufferFreer> owned(buffer);
  if (status != 0) return make_error(failure(handle.get()));
  return std::vector<std::uint8_t>(buffer, buffer + size);
}

}  // namespace kestrova::upscaler
