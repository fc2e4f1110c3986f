#pragma once
// HTTP byte ranges ("Range: bytes=...") for the media server: one range per request, which is all
// that media players ask for.

#include <cstdint>
#include <string_view>
#include <variant>

namespace kestrova::shell {

// The whole file (no Range header, another unit, several ranges or text that is not a range: a
// server may ignore such a header and answer 200).
struct WholeFile {};

// Bytes first..last, both included, within the file.
struct ByteSpan {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t length() const { return last - first + 1; }
  bool operator==(const ByteSpan&) const = default;
};

// A range that lies entirely beyond the end of the file (answer 416).
struct Unsatisfiable {};

using RangeRequest = std::variant<WholeFile, ByteSpan, Unsatisfiable>;

// `header` is the Range header's value, or empty when there is none.
RangeRequest parse_byte_range(std::string_view header, std::uint64_t file_size);

}  // namespace kestrova::shell
