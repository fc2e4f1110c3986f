/*
 * Reads pictures from files and writes them back, leaving the compression itself to the JPEG and
 * PNG codecs. Whole files pass through memory as byte vectors, and failures come back as results
 * carrying the system's or the codec's message.
 */
#include "runner/image_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "runner/jpeg_codec.h"
#include "runner/png_codec.h"

namespace kestrova::upscaler {
namespace {

// unique_ptr calls this only for a non-null pointer, so a failed fopen() never reaches fclose().
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Must be called right after the failing call, before another one changes errno.
std::string system_error() { return std::strerror(errno); }

Result<std::vector<std::uint8_t>> read_bytes(const std::filesystem::path& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return make_error(system_error());
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  // fread() returns 0 both at the end of the file and on an error; only ferror() tells them apart.
  if (std::ferror(file.get())) return make_error(system_error());
  return bytes;
}

// The size is compared first, so a file shorter than the signature is never read past its end.
bool starts_with(const std::vector<std::uint8_t>& bytes, std::initializer_list<std::uint8_t> magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

}  // namespace

const char* format_extension(ImageFormat format) { return format == ImageFormat::jpg ? "jpg" : "png"; }

// The leading bytes choose the decoder, not the extension, so a PNG named "a.jpg" still loads.
Result<Image> load_image(const std::filesystem::path& path) {
  auto bytes = read_bytes(path);
  if (!bytes) return make_error(bytes.error());
  Result<Image> image = make_error("not a JPEG or PNG picture");
  if (starts_with(bytes.value(), {0xFF, 0xD8, 0xFF}))
    image = decode_jpeg(bytes.value());
  else if (starts_with(bytes.value(), {0x89, 'P', 'N', 'G'}))
    image = decode_png(bytes.value());
  if (image && (image.value().width <= 0 || image.value().height <= 0)) return make_error("empty picture");
  return image;
}

// Encodes before opening the file, so a picture that cannot be encoded leaves an existing output
// untouched.
Status save_image(const std::filesystem::path& path, const Image& image, ImageFormat format) {
  auto bytes = format == ImageFormat::jpg ? encode_jpeg(image) : encode_png(image);
  if (!bytes) return make_error(bytes.error());
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return make_error(system_error());
  if (std::fwrite(bytes.value().data(), 1, bytes.value().size(), file.get()) != bytes.value().size())
    return make_error(system_error());
  // Closing writes out buffered data and can fail, for example on a full disk, so its result is
  // checked. release() keeps the File from closing it a second time.
  if (std::fclose(file.release()) != 0) return make_error(system_error());
  return ok_status();
}

}  // namespace kestrova::upscaler
