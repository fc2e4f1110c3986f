#pragma once
// The binary half of a model: an ncnn ".bin" file holds each layer's weight blobs one after the
// other, in layer order, with nothing in between.
//
// A "tagged" blob (convolution kernels) starts with a 4-byte little-endian type tag: 0 for 32-bit
// floats, 0x01306B47 for 16-bit halves (padded to a multiple of 4 bytes). A "raw" blob (biases,
// PReLU slopes) is plain 32-bit floats without a tag.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "model/result.h"

namespace kestrova::upscaler {

class WeightReader {
 public:
  explicit WeightReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  static Result<WeightReader> open(const std::filesystem::path& path);

  // `what` names the blob in error texts.
  Result<std::vector<float>> read_tagged(size_t count, const std::string& what);
  Result<std::vector<float>> read_raw(size_t count, const std::string& what);

  size_t remaining() const { return bytes_.size() - offset_; }

 private:
  Result<const std::uint8_t*> take(size_t size, const std::string& what);

  std::vector<std::uint8_t> bytes_;
  size_t offset_ = 0;
};

}  // namespace kestrova::upscaler
