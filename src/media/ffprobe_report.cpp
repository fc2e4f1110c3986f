/*
 * Turns ffprobe's JSON text into typed structs in two steps: a parse that rejects repeated known
 * keys, then a typed read of the members. The duplicate check has to run during the parse, because
 * the finished Json object holds one value per key. Inside, both steps report trouble by throwing,
 * and the public functions catch ReportError and the JSON library's exceptions and return them as
 * core::Result errors. An absent or null member becomes an empty optional, while a wrong type
 * fails the whole report.
 */
#include "media/ffprobe_report.h"

#include <limits>
#include <set>
#include <stdexcept>
#include <vector>

#include "core/json.h"
#include "core/utf8.h"

namespace kestrova::media {
namespace {

using core::Json;
using core::make_error;

// Carries a finished message from the nested helpers out to the public functions. It is caught
// apart from Json::exception because its text has no library prefix to strip.
class ReportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Frame { Root, Format, StreamList, Stream, Other };

const std::set<std::string, std::less<>> kRootKeys{"streams", "format"};
const std::set<std::string, std::less<>> kFormatKeys{"duration"};
const std::set<std::string, std::less<>> kStreamKeys{"width",        "height",         "codec_name", "duration",
                                                     "r_frame_rate", "avg_frame_rate", "field_order"};

// Null means that keys are not checked at all, so objects of other kinds may repeat theirs.
const std::set<std::string, std::less<>>* known_keys(Frame frame) {
  switch (frame) {
    case Frame::Root:
      return &kRootKeys;
    case Frame::Format:
      return &kFormatKeys;
    case Frame::Stream:
      return &kStreamKeys;
    default:
      return nullptr;
  }
}

// Watches the parse for a known key given twice in one object (the reader would silently keep the
// last one).
class DuplicateKeyGuard {
 public:
  // The parser calls this for each event, and returning true keeps the value, so the guard watches
  // without filtering. Each opened object or array pushes one State and its end pops it, which
  // makes frames_.back() the innermost open container.
  bool operator()(int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        // child_kind runs before the push, while frames_.back() is still the parent.
        frames_.push_back({child_kind(true), {}, {}});
        break;
      case Json::parse_event_t::array_start:
        frames_.push_back({child_kind(false), {}, {}});
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        frames_.pop_back();
        break;
      case Json::parse_event_t::key:
        note_key(parsed.get<std::string>());
        break;
      case Json::parse_event_t::value:
        break;
    }
    return true;
  }

 private:
  struct State {
    Frame kind;
    std::string last_key;
    std::set<std::string, std::less<>> seen;
  };

  // Classifies a new container by its parent and the parent's latest key. In
  // {"streams":[{"width":1}]} the outer object is Root, the array StreamList and the inner object
  // Stream. The shape counts too: a "format" that holds an array is Other, and so is an object
  // nested inside a stream.
  Frame child_kind(bool is_object) const {
    if (frames_.empty()) return is_object ? Frame::Root : Frame::Other;
    const State& parent = frames_.back();
    if (parent.kind == Frame::Root && parent.last_key == "format" && is_object) return Frame::Format;
    if (parent.kind == Frame::Root && parent.last_key == "streams" && !is_object) return Frame::StreamList;
    if (parent.kind == Frame::StreamList && is_object) return Frame::Stream;
    return Frame::Other;
  }

  void note_key(const std::string& key) {
    State& top = frames_.back();
    // Recorded for unknown keys as well; otherwise an object under an unknown key that follows
    // "format" would be classified as Format.
    top.last_key = key;
    const auto* keys = known_keys(top.kind);
    if (keys == nullptr || !keys->contains(key)) return;
    // The set belongs to one open object, so "width" in two streams is fine and "width" twice in
    // one stream throws.
    if (!top.seen.insert(key).second) throw ReportError("duplicate field `" + key + "`");
  }

  std::vector<State> frames_;
};

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return "string " + core::to_json_text(value);
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "number " + core::to_json_text(value);
    case Json::value_t::object:
      return "an object";
    case Json::value_t::array:
      return "an array";
    default:
      return "null";
  }
}

// Builds messages such as "invalid type: an array, expected a string for `duration`".
[[noreturn]] void wrong_type(const Json& value, const char* expected, std::string_view key) {
  throw ReportError("invalid type: " + describe(value) + ", expected " + expected + " for `" + std::string(key) + "`");
}

// The member when present and not null.
const Json* member(const Json& object, std::string_view key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  // Points into the given object, so it is valid only while that object lives unchanged.
  return &*found;
}

std::optional<std::string> optional_text(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) wrong_type(*value, "a string", key);
  return value->get<std::string>();
}

std::optional<std::uint32_t> optional_u32(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  // The parser stores -1 as a signed integer and 2.0 as a float, so both fail the first test. The
  // range test has to come before the cast below, which would turn 4294967296 into 0.
  if (!value->is_number_unsigned() || value->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    wrong_type(*value, "an unsigned 32-bit integer", key);
  }
  return static_cast<std::uint32_t>(value->get<std::uint64_t>());
}

const Json& require_object(const Json& value, std::string_view what) {
  if (!value.is_object()) wrong_type(value, "an object", what);
  return value;
}

FFprobeStream read_stream(const Json& json) {
  require_object(json, "streams");
  return FFprobeStream{optional_u32(json, "width"),         optional_u32(json, "height"),
                       optional_text(json, "codec_name"),   optional_text(json, "duration"),
                       optional_text(json, "r_frame_rate"), optional_text(json, "avg_frame_rate"),
                       optional_text(json, "field_order")};
}

FFprobeOutput read_output(const Json& root) {
  require_object(root, "report");
  FFprobeOutput output;
  if (const Json* streams = member(root, "streams")) {
    if (!streams->is_array()) wrong_type(*streams, "an array", "streams");
    // Makes the optional hold a list even when the array is empty, so "streams": [] stays distinct
    // from an absent or null "streams".
    output.streams.emplace();
    // A null element is not skipped like a null member: read_stream rejects whatever is not an
    // object.
    for (const Json& stream : *streams) output.streams->push_back(read_stream(stream));
  }
  if (const Json* format = member(root, "format")) {
    require_object(*format, "format");
    output.format = FFprobeFormat{optional_text(*format, "duration")};
  }
  return output;
}

// nlohmann prefixes its messages with "[json.exception.parse_error.N] ".
std::string without_exception_prefix(const std::string& message) {
  // For example, "[json.exception.type_error.302] type must be string" becomes "type must be
  // string"; a message without the prefix or its closing bracket passes unchanged.
  if (!message.starts_with("[json.exception.")) return message;
  auto close = message.find("] ");
  return close == std::string::npos ? message : message.substr(close + 2);
}

}  // namespace

core::Result<Json> parse_ffprobe_json(std::string_view json_text) {
  // A file name that is not valid UTF-8 appears in the report as it is; it must not make the
  // whole report unreadable.
  std::string text = core::decode_utf8_lossy(json_text);
  try {
    return Json::parse(text, DuplicateKeyGuard());
  } catch (const ReportError& error) {
    return make_error(error.what());
  } catch (const Json::exception& error) {
    return make_error(without_exception_prefix(error.what()));
  }
}

// Cannot notice repeated keys, since they are already merged in root; that check belongs to
// parse_ffprobe_json.
core::Result<FFprobeOutput> read_ffprobe_report(const Json& root) {
  try {
    return read_output(root);
  } catch (const ReportError& error) {
    return make_error(error.what());
  } catch (const Json::exception& error) {
    return make_error(without_exception_prefix(error.what()));
  }
}

core::Result<FFprobeOutput> parse_ffprobe_report(std::string_view json_text) {
  auto root = parse_ffprobe_json(json_text);
  if (!root) return make_error(root.error());
  return read_ffprobe_report(root.value());
}

}  // namespace kestrova::media
