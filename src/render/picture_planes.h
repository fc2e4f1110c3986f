#pragma once
// A frame's JPEG picture decoded to its planes of samples, as they are stored in the file: luma at
// the picture's size and the two chroma planes at theirs (half the width and height for the 4:2:0
// pictures a render takes), without colour conversion or chroma upsampling. Comparing frames on
// these planes compares what the AI runner will be given, at a fraction of a full decode's cost.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kestrova::render {

struct SamplePlane {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> samples;  // rows of `width` samples, top to bottom

  const std::uint8_t* row(std::uint32_t y) const { return samples.data() + std::size_t{y} * width; }
};

struct PicturePlanes {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<SamplePlane> planes;  // Y, Cb, Cr; Y alone for a grey picture
};

// Decodes JPEG pictures one after another, reusing its decoder and the planes it fills.
class PicturePlaneDecoder {
 public:
  PicturePlaneDecoder();
  ~PicturePlaneDecoder();
  PicturePlaneDecoder(PicturePlaneDecoder&&) noexcept;
  PicturePlaneDecoder& operator=(PicturePlaneDecoder&&) noexcept;

  // Fills `picture` with the planes of `jpeg`. The error names what is wrong with the picture.
  core::Status decode(std::string_view jpeg, PicturePlanes& picture);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace kestrova::render
