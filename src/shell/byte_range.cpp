/*
 * Turns a Range header into the part of the file to send. Text that does not parse as a single
 * range falls back to the whole file, while a well-formed range with nothing to send is
 * unsatisfiable. Ends past the file are cut to its last byte, so a returned ByteSpan always lies
 * within the file.
 */
#include "shell/byte_range.h"

#include <charconv>
#include <optional>

namespace kestrova::shell {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Plain decimal digits only; none for empty text, signs, fractions or overflow.
std::optional<std::uint64_t> parse_digits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is not a digit, so "12x" is caught by end falling
  // short of the text's end.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

RangeRequest parse_byte_range(std::string_view header, std::uint64_t file_size) {
  header = trim(header);
  constexpr std::string_view kUnit = "bytes=";
  if (!header.starts_with(kUnit)) return WholeFile{};
  std::string_view range = trim(header.substr(kUnit.size()));
  if (range.find(',') != std::string_view::npos) return WholeFile{};
  auto dash = range.find('-');
  if (dash == std::string_view::npos) return WholeFile{};
  std::string_view first_text = trim(range.substr(0, dash));
  std::string_view last_text = trim(range.substr(dash + 1));

  if (first_text.empty()) {  // "-N": the last N bytes
    auto suffix = parse_digits(last_text);
    if (!suffix) return WholeFile{};
    if (*suffix == 0 || file_size == 0) return Unsatisfiable{};
    // Asking for the last 500 bytes of a 200-byte file gives length 200, hence bytes 0 to 199, and
    // the subtraction below cannot wrap.
    std::uint64_t length = *suffix < file_size ? *suffix : file_size;
    return ByteSpan{file_size - length, file_size - 1};
  }
  auto first = parse_digits(first_text);
  if (!first) return WholeFile{};
  // Avoids wrapping to a huge value for an empty file, which the check on first further down then
  // reports as unsatisfiable.
  std::uint64_t last = file_size == 0 ? 0 : file_size - 1;
  if (!last_text.empty()) {
    auto given = parse_digits(last_text);
    // Judged before the file's size: in a 200-byte file "900-100" is no range and gives the whole
    // file, while "900-" is unsatisfiable. "100-999" becomes 100 to 199.
    if (!given || *given < *first) return WholeFile{};
    if (*given < last) last = *given;
  }
  if (*first >= file_size) return Unsatisfiable{};
  return ByteSpan{*first, last};
}

}  // namespace kestrova::shell
