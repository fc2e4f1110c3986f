#include "runner/progress_lines.h"

#include <unistd.h>

#include <cstdio>

namespace kestrova::upscaler {
namespace {

void write_all(const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t result = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
    if (result <= 0) return;  // nowhere left to report to
    written += static_cast<size_t>(result);
  }
}

// The reader of these lines stops at the first line that is not valid UTF-8: such bytes (from file
// names, say) become "?".
std::string valid_utf8(const std::string& text) {
  std::string clean;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    bool valid = length > 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(text[i + k]) >> 6) == 0x2;
    if (valid) {
      clean.append(text, i, length);
      i += length;
    } else {
      clean += '?';
      ++i;
    }
  }
  return clean;
}

}  // namespace

std::string format_progress_line(double percent) {
  char line[32];
  std::snprintf(line, sizeof line, "%.2f%%\n", percent);
  return line;
}

void print_progress_line(double percent) { write_all(format_progress_line(percent)); }

void print_message(const std::string& text) { write_all(valid_utf8(text) + "\n"); }

}  // namespace kestrova::upscaler
