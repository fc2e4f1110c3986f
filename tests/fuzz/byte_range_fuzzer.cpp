// Fuzz target: the value of a Range header sent to the media server, read against files of the sizes
// that matter (empty, tiny, around 32 bits, the largest there can be). A span the server is told to
// send always lies within the file.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <variant>

#include "fuzz_check.h"
#include "shell/byte_range.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint64_t kFileSizes[] = {
      0, 1, 2, 1000, 592'458, (1ull << 32) - 1, 1ull << 32, 5'000'000'000ull, std::numeric_limits<std::uint64_t>::max(),
  };
  std::string_view header(reinterpret_cast<const char*>(data), size);
  for (std::uint64_t file_size : kFileSizes) {
    auto request = kestrova::shell::parse_byte_range(header, file_size);
    if (const auto* span = std::get_if<kestrova::shell::ByteSpan>(&request)) {
      FUZZ_CHECK(span->first <= span->last);
      FUZZ_CHECK(span->last < file_size);
      FUZZ_CHECK(span->length() >= 1 && span->length() <= file_size);
    }
    if (header.empty()) FUZZ_CHECK(std::holds_alternative<kestrova::shell::WholeFile>(request));
  }
  return 0;
}
