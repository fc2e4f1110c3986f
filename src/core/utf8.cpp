/*
 * Validates, repairs and trims UTF-8 with one shared scanner. Each public function walks the bytes
 * from the start, asks the scanner for the next sequence and advances by the length it returns,
 * which is at least 1, so the walks end on malformed input too. Code points are decoded only to
 * test for white space.
 */
#include "core/utf8.h"

#include <cstdint>
#include <optional>

namespace kestrova::core {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid sequence starting at `at`, or the length of its maximal invalid subpart
// (at least 1) with `valid` false.
std::size_t next_sequence(std::string_view s, std::size_t at, bool& valid) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(at);
  valid = true;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The second byte's range is narrowed for four leads: after E0 and F0 lower values would be
    // overlong forms, after ED higher ones would be surrogates, and after F4 they would pass
    // U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Stray continuation bytes, C0 and C1 (which could begin only overlong forms) and F5 upwards
    // never start a sequence.
    valid = false;
    return 1;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= s.size()) {
      valid = false;
      return i;
    }
    unsigned char c = byte(at + i);
    unsigned char min = i == 1 ? low : 0x80;
    unsigned char max = i == 1 ? high : 0xBF;
    if (c < min || c > max) {
      valid = false;
      // The offending byte isn't counted, so it is scanned again as a lead: E2 82 41 yields one
      // replacement and then "A".
      return i;
    }
  }
  return length;
}

std::uint32_t decode_at(std::string_view s, std::size_t at, std::size_t length) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])); };
  if (length == 1) return byte(at);
  // Expects a valid sequence. The mask strips the lead's length bits: for E2 82 AC it is 0F,
  // leaving 2, and the loop builds 20AC.
  std::uint32_t value = byte(at) & (0xFFu >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (byte(at + i) & 0x3F);
  return value;
}

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  // Only a starting size: a single bad byte grows into a three-byte replacement.
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    bool valid = false;
    std::size_t length = next_sequence(bytes, at, valid);
    if (valid) {
      out.append(bytes.substr(at, length));
    } else {
      out.append(kReplacement);
    }
    at += length;
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    bool valid = false;
    at += next_sequence(bytes, at, valid);
    if (!valid) return false;
  }
  return true;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  std::optional<std::size_t> first_kept;
  std::size_t last_kept_end = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    bool valid = false;
    std::size_t length = next_sequence(text, at, valid);
    bool blank = valid && is_white_space(decode_at(text, at, length));
    if (!blank) {
      if (!first_kept) first_kept = at;
      // Moves on with every kept character, so white space between kept characters stays in the
      // result.
      last_kept_end = at + length;
    }
    at += length;
  }
  if (!first_kept) return text.substr(end, 0);
  begin = *first_kept;
  // A view into the caller's text, valid only as long as that text is.
  return text.substr(begin, last_kept_end - begin);
}

}  // namespace kestrova::core
