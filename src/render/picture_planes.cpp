/*
 * Decodes JPEG pictures into separate sample planes with TurboJPEG. decode reads the header first,
 * because size_planes needs its dimensions and subsampling to allocate the planes, and the library
 * then writes straight into them. One decompressor, owned by Handle, serves successive calls. If
 * it can't be created, the constructor stays silent and decode returns the error.
 */
#include "render/picture_planes.h"

#include <turbojpeg.h>

#include <string>

namespace kestrova::render {

struct PicturePlaneDecoder::Handle {
  tjhandle decompressor = tjInitDecompress();
  ~Handle() {
    if (decompressor) tjDestroy(decompressor);
  }
};

namespace {

std::string failure(tjhandle decompressor) {
  return std::string("cannot decode the frame: ") + tjGetErrorStr2(decompressor);
}

void size_planes(PicturePlanes& picture, int width, int height, int subsampling) {
  const int count = subsampling == TJSAMP_GRAY ? 1 : 3;
  picture.width = static_cast<std::uint32_t>(width);
  picture.height = static_cast<std::uint32_t>(height);
  picture.planes.resize(static_cast<std::size_t>(count));
  for (int component = 0; component < count; ++component) {
    SamplePlane& plane = picture.planes[static_cast<std::size_t>(component)];
    // The library rounds plane sizes up to fit the subsampling, so a plane can be wider than the
    // picture: a 4:2:0 picture of 1919x1080 gets a luma plane of 1920x1080 and chroma planes of
    // 960x540.
    plane.width = static_cast<std::uint32_t>(tjPlaneWidth(component, width, subsampling));
    plane.height = static_cast<std::uint32_t>(tjPlaneHeight(component, height, subsampling));
    plane.samples.resize(std::size_t{plane.width} * plane.height);
  }
}

}  // namespace

PicturePlaneDecoder::PicturePlaneDecoder() : handle_(std::make_unique<Handle>()) {}
// Defaulted here, where Handle is complete, since unique_ptr can't delete an incomplete type.
// After a move the source has no Handle, and decode must not be called on it.
PicturePlaneDecoder::~PicturePlaneDecoder() = default;
PicturePlaneDecoder::PicturePlaneDecoder(PicturePlaneDecoder&&) noexcept = default;
PicturePlaneDecoder& PicturePlaneDecoder::operator=(PicturePlaneDecoder&&) noexcept = default;

core::Status PicturePlaneDecoder::decode(std::string_view jpeg, PicturePlanes& picture) {
  tjhandle decompressor = handle_->decompressor;
  if (!decompressor) return core::make_error("cannot start the JPEG decoder");
  const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
  const auto size = static_cast<unsigned long>(jpeg.size());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(decompressor, bytes, size, &width, &height, &subsampling, &colorspace) != 0) {
    return core::make_error(failure(decompressor));
  }
  if (width <= 0 || height <= 0 || subsampling < 0) return core::make_error("cannot decode the frame: no picture size");
  size_planes(picture, width, height, subsampling);
  // For a grey picture only the first pointer is set. The null strides in the call below mean rows
  // as long as the plane's width, which is what SamplePlane::row expects.
  unsigned char* planes[3] = {};
  for (std::size_t i = 0; i < picture.planes.size(); ++i) planes[i] = picture.planes[i].samples.data();
  // A damaged picture decodes with a warning; only a fatal error leaves the planes unfilled.
  if (tjDecompressToYUVPlanes(decompressor, bytes, size, planes, width, nullptr, height, 0) != 0 &&
      tjGetErrorCode(decompressor) == TJERR_FATAL) {
    return core::make_error(failure(decompressor));
  }
  return core::ok_status();
}

}  // namespace kestrova::render
