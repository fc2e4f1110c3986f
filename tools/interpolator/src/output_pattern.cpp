/*
 * Splits the argument once into prefix, number format and suffix, so that naming a frame is plain
 * joining, without printf. The parser takes the extension after the last dot, finds the single
 * conversion in the rest, then unescapes the text on both sides of it, where another conversion is
 * an error.
 */
#include "output_pattern.h"

#include <algorithm>
#include <cctype>

namespace kestrova::interpolator {
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Replaces "%%" by "%" in a part of the pattern without conversions.
Result<std::string> literal(const std::string& part, const std::string& argument) {
  std::string text;
  for (size_t i = 0; i < part.size(); ++i) {
    if (part[i] != '%') {
      text += part[i];
    } else if (i + 1 < part.size() && part[i + 1] == '%') {
      text += '%';
      ++i;
    } else {
      // A lone "%" ends up here: in "%d_%d.png" the suffix "_%d" is refused.
      return make_error("the output pattern \"" + argument + "\" may hold one number (%d) and nothing else with %");
    }
  }
  return text;
}

}  // namespace

Result<ImageFormat> format_named(const std::string& extension) {
  const std::string name = lower(extension);
  if (name == "png") return ImageFormat::png;
  if (name == "jpg" || name == "jpeg") return ImageFormat::jpg;
  if (name == "webp") return make_error("WebP output is not supported (use jpg or png)");
  return make_error("unsupported output format \"" + extension + "\" (use jpg or png)");
}

Result<OutputPattern> OutputPattern::parse(const std::string& argument) {
  // The last dot counts, so "a.%d.png" gives the name "a.%d" and the extension "png". For ".png"
  // the name is empty and falls back to "%08d" below.
  const auto dot = argument.rfind('.');
  const std::string name = dot == std::string::npos ? "%08d" : argument.substr(0, dot);
  const std::string extension = dot == std::string::npos ? argument : argument.substr(dot + 1);
  auto format = format_named(extension);
  if (!format) return make_error(format.error());
  OutputPattern pattern;
  pattern.format_ = format.value();
  const std::string stem = name.empty() ? "%08d" : name;

  // The conversion: the first "%" not followed by "%".
  size_t at = std::string::npos;
  for (size_t i = 0; i < stem.size(); ++i) {
    if (stem[i] != '%') continue;
    if (i + 1 < stem.size() && stem[i + 1] == '%') {
      // Both characters are skipped; otherwise the second "%" of "%%d" would be taken for a
      // conversion.
      ++i;
      continue;
    }
    at = i;
    break;
  }
  if (at == std::string::npos) {
    return make_error("the output pattern \"" + argument + "\" needs a frame number (%d), as in %08d.jpg");
  }
  size_t i = at + 1;
  // This zero is the flag, not part of the width: "%08d" gives zero padding and width 8.
  if (i < stem.size() && stem[i] == '0') {
    pattern.zero_padded_ = true;
    ++i;
  }
  // The loop stops once the width reaches 100, so it cannot exceed 999 or overflow; the check
  // below then refuses it, leaving 99 as the widest.
  while (i < stem.size() && std::isdigit(static_cast<unsigned char>(stem[i])) && pattern.width_ < 100)
    pattern.width_ = pattern.width_ * 10 + (stem[i++] - '0');
  if (i >= stem.size() || (stem[i] != 'd' && stem[i] != 'i' && stem[i] != 'u') || pattern.width_ >= 100)
    return make_error("the output pattern \"" + argument + "\" may hold one number (%d) and nothing else with %");
  auto prefix = literal(stem.substr(0, at), argument);
  auto suffix = literal(stem.substr(i + 1), argument);
  if (!prefix) return make_error(prefix.error());
  if (!suffix) return make_error(suffix.error());
  pattern.prefix_ = prefix.value();
  // The extension keeps the spelling it was given, so "%d.JPG" names "1.JPG".
  pattern.suffix_ = suffix.value() + "." + extension;
  if ((pattern.prefix_ + pattern.suffix_).find('/') != std::string::npos)
    return make_error("the output pattern \"" + argument + "\" must be a file name, not a path");
  return pattern;
}

// The width is a minimum: number 123 with "%02d" stays "123".
std::string OutputPattern::file_name(int number) const {
  std::string digits = std::to_string(number);
  if (static_cast<int>(digits.size()) < width_)
    digits.insert(0, static_cast<size_t>(width_) - digits.size(), zero_padded_ ? '0' : ' ');
  return prefix_ + digits + suffix_;
}

}  // namespace kestrova::interpolator
