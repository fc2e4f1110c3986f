#pragma once
// Numbers read from and written into tool texts, independent of the process locale.

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::core {

// The whole text as a floating-point literal: an optional sign, digits with an optional decimal
// point, an optional exponent, or the words for infinity and not-a-number. No white space.
std::optional<double> parse_decimal(std::string_view text);

// Fixed-point with exactly two decimals, rounded to the nearest: 5 → "5.00", 29.97002997 → "29.97".
std::string format_two_decimals(double value);

// The shortest text that reads back to the same value ("23.976023976023978", "60").
std::string format_shortest(double value);

// Halves away from zero, as an unsigned count (negative values and NaN give 0, huge ones the
// largest 32-bit value).
unsigned round_to_count(double value);

// Cut towards zero, saturating at 0 and at the largest 32-bit value.
unsigned truncate_to_count(double value);

}  // namespace kestrova::core
