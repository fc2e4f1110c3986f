#pragma once
// The end of a tool's error output, kept so that a failure can name the tool's own reason.

#include <string>
#include <string_view>

namespace kestrova::media {

class ErrorTail {
 public:
  // Adds output as it arrives; only the last few kilobytes are kept.
  void append(std::string_view bytes);
  // The last line that holds more than blanks, trimmed and valid UTF-8; empty when there is none.
  std::string last_line() const;

 private:
  std::string text_;
};

// "message: reason", or the message alone when there is no reason to add.
std::string with_reason(const std::string& message, const std::string& reason);

}  // namespace kestrova::media
