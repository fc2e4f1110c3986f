#pragma once
// ffprobe's JSON report, read strictly: the keys named here are typed and may occur once per
// object; every other key is ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace kestrova::media {

struct FFprobeStream {
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::string> codec_name;
  std::optional<std::string> duration;
  std::optional<std::string> r_frame_rate;
  std::optional<std::string> avg_frame_rate;
  std::optional<std::string> field_order;
};

struct FFprobeFormat {
  std::optional<std::string> duration;
};

struct FFprobeOutput {
  std::optional<std::vector<FFprobeStream>> streams;
  std::optional<FFprobeFormat> format;
};

// The error is the reader's description of what is wrong (for syntax errors with the line and
// column).
core::Result<FFprobeOutput> parse_ffprobe_report(std::string_view json_text);

// The same in two steps, for a reader that reads more of the report: its JSON, parsed once (a
// known key given twice in one object is an error), and the typed report read from it.
core::Result<core::Json> parse_ffprobe_json(std::string_view json_text);
core::Result<FFprobeOutput> read_ffprobe_report(const core::Json& root);

}  // namespace kestrova::media
