#pragma once
// The names of the output frames, from the -f argument as RIFE's runner reads it: "%08d.jpg" is a
// name pattern and a format; a bare "jpg" (no dot) is a format with the pattern "%08d". Frames are
// numbered from 1. The pattern may hold one integer conversion (%d, %i or %u, with a zero flag and a
// width) and "%%"; nothing else is formatted, so a pattern can never read beyond its number.

#include <string>

#include "shared_parts.h"

namespace kestrova::interpolator {

class OutputPattern {
 public:
  static Result<OutputPattern> parse(const std::string& argument);

  // "00000012.jpg" for number 12 with "%08d.jpg".
  std::string file_name(int number) const;
  ImageFormat format() const { return format_; }

 private:
  std::string prefix_, suffix_;  // around the conversion
  bool zero_padded_ = false;
  int width_ = 0;
  ImageFormat format_ = ImageFormat::png;
};

// The format a file name's extension names (png, jpg/jpeg in any case); an error otherwise.
Result<ImageFormat> format_named(const std::string& extension);

}  // namespace kestrova::interpolator
