/*
 * Converts between text and doubles independently of the locale, and narrows doubles to unsigned
 * counts. Parsing checks the grammar by hand, lets std::from_chars compute the value, and consults
 * the literal's power of ten only when that value is out of range. Formatting writes through
 * std::to_chars into stack buffers. Both count functions end in the same saturating cut.
 */
#include "core/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kestrova::core {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only `text` is folded, and only A to Z, so `word` must be given in lower case.
bool equals_ignoring_case(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// Digits with an optional point (at least one digit in all), then an optional exponent.
bool is_decimal_literal(std::string_view s) {
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  // "5." and ".5" pass, while ".", "e5" and the empty text stop here.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == s.size();
}

// The power of ten of a valid literal's leading digit: 2 for "123.4", -3 for "0.0012", with the
// exponent added (clamped, so that absurd exponents cannot overflow).
long long decimal_magnitude(std::string_view literal) {
  std::size_t exponent_at = literal.find_first_of("eE");
  std::string_view mantissa = literal.substr(0, exponent_at);
  long long exponent = 0;
  if (exponent_at != std::string_view::npos) {
    std::string_view digits = literal.substr(exponent_at + 1);
    bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    // Clamping at every step keeps the product near ten thousand million at most, however many
    // digits follow.
    for (char c : digits) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000LL);
    if (negative) exponent = -exponent;
  }
  std::size_t point = mantissa.find('.');
  std::string_view whole = mantissa.substr(0, point);
  std::size_t first_digit = whole.find_first_not_of('0');
  // Leading zeros don't count: "00123.4" has five whole digits, the first non-zero one at index 2,
  // so 5 - 2 - 1 = 2.
  if (first_digit != std::string_view::npos) return static_cast<long long>(whole.size() - first_digit) - 1 + exponent;
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
  std::size_t first_fraction_digit = fraction.find_first_not_of('0');
  // A mantissa of zeros has no leading digit; the lowest value makes the caller's sign test choose
  // zero, whatever the exponent.
  if (first_fraction_digit == std::string_view::npos) return std::numeric_limits<long long>::min();
  // "0.05e400" gives -1 - 1 + 400 = 398.
  return -static_cast<long long>(first_fraction_digit) - 1 + exponent;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  double value = 0.0;
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
    value = std::numeric_limits<double>::infinity();
  } else if (equals_ignoring_case(body, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
  } else {
    // from_chars would itself accept a minus sign, so without this check "--5" would read as 5.
    if (!is_decimal_literal(body)) return std::nullopt;
    auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    // Out of range still reads, as an infinity or zero.
    if (error == std::errc::result_out_of_range) {
      // The error doesn't tell too large from too small, and `value` is left unset by the call.
      // The magnitude's sign decides: "1e400" becomes infinity, "1e-400" zero.
      value = decimal_magnitude(body) >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc() || end != body.data() + body.size()) {
      return std::nullopt;
    }
  }
  // Negating last also covers the words and keeps the sign of zero: "-inf" and "-0" come out
  // negative.
  return negative ? -value : value;
}

std::string format_two_decimals(double value) {
  // The largest double has 309 whole digits; with a sign, the point and two decimals that makes
  // 313 characters.
  std::array<char, 512> buffer{};
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 2);
  if (error != std::errc()) return "0.00";
  return std::string(buffer.data(), end);
}

std::string format_shortest(double value) {
  std::array<char, 64> buffer{};
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  if (error != std::errc()) return "0";
  return std::string(buffer.data(), end);
}

unsigned round_to_count(double value) { return truncate_to_count(std::round(value)); }

unsigned truncate_to_count(double value) {
  // Written as a negated comparison so that NaN, which compares false with everything, also gives
  // 0.
  if (!(value > 0.0)) return 0;
  constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
  // Must precede the cast, because converting a double outside the target's range is undefined
  // behaviour.
  if (value >= kMax) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<unsigned>(value);
}

}  // namespace kestrova::core
