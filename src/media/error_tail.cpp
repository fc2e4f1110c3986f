/*
 * Keeps a bounded tail of a tool's error output, and picks from it the last line with text, to be
 * joined to a message as the reason.
 */
#include "media/error_tail.h"

#include "core/utf8.h"

namespace kestrova::media {
namespace {

constexpr std::size_t kKeptBytes = 4096;
constexpr std::string_view kBlanks = " \t\r\n\v\f";

}  // namespace

void ErrorTail::append(std::string_view bytes) {
  text_.append(bytes);
  if (text_.size() > kKeptBytes) text_.erase(0, text_.size() - kKeptBytes);
}

std::string ErrorTail::last_line() const {
  std::string_view text = text_;
  auto end = text.find_last_not_of(kBlanks);
  if (end == std::string_view::npos) return {};
  // Trailing blanks go first, so that "50%\rfailed\r\n" yields "failed" and not the empty text
  // after the final line break.
  text = text.substr(0, end + 1);
  // Tools that redraw a status line end it with "\r" instead of "\n".
  auto start = text.find_last_of("\r\n");
  std::string_view line = start == std::string_view::npos ? text : text.substr(start + 1);
  line.remove_prefix(std::min(line.find_first_not_of(kBlanks), line.size()));
  return core::decode_utf8_lossy(line);
}

std::string with_reason(const std::string& message, const std::string& reason) {
  return reason.empty() ? message : message + ": " + reason;
}

}  // namespace kestrova::media
