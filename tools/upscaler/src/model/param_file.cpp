/*
 * Parses the text form of a model into layer declarations and answers typed lookups of their
 * parameters. The text is cut into lines and words as views into the caller's buffer, and names
 * and numbers are copied out before that buffer goes away. Numbers are kept as doubles and
 * converted to int or float only when a layer reader asks for them. Syntax is checked strictly
 * here, whereas the meaning of ids and types is left to the network loader.
 */
#include "model/param_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace kestrova::upscaler {
namespace {

constexpr int kMagic = 7767517;
constexpr int kArrayIdBase = -23300;

// Succeeds only if the whole text is one int: "12x", an empty text, a leading plus sign and a
// number beyond the int range all fail.
bool parse_int(std::string_view text, int& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool looks_real(std::string_view text) { return text.find_first_of(".eE") != std::string_view::npos; }

// The spelling picks the range: 3000000000 is refused as an integer that does not fit, while 3e9
// is accepted as a real and later clamped by get_int.
bool parse_number(std::string_view text, double& out) {
  if (looks_real(text)) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
  }
  int integer = 0;
  if (!parse_int(text, integer)) return false;
  out = integer;
  return true;
}

// Keeps empty pieces, so "2,,5" gives three, and returns at least one piece even for an empty
// text. Callers rely on that when they take the first piece. For the last piece the length runs
// past the end, and substr cuts it short.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

// The words are views into the line. A carriage return counts as whitespace, so files with Windows
// line ends parse the same way. The cast to unsigned char is needed because isspace is undefined
// for negative values.
std::vector<std::string_view> split_whitespace(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    // Whitespace at the end of a line leaves an empty range, which must not become a word.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

Result<ParamValue> parse_value(int id, std::string_view text) {
  ParamValue value;
  if (id <= kArrayIdBase) {
    auto pieces = split(text, ',');
    int count = 0;
    // The first piece announces how many numbers follow: "2,0.5,1" has three pieces and a count of
    // 2. "0" is a valid empty array. The sign is tested before the cast, which would turn a
    // negative count into a huge one.
    if (!parse_int(pieces.front(), count) || count < 0 || static_cast<size_t>(count) != pieces.size() - 1)
      return make_error("malformed array value \"" + std::string(text) + "\"");
    value.is_array = true;
    for (size_t i = 1; i < pieces.size(); ++i) {
      double number = 0;
      if (!parse_number(pieces[i], number)) return make_error("malformed number \"" + std::string(pieces[i]) + "\"");
      value.numbers.push_back(number);
    }
    return value;
  }
  double number = 0;
  if (!parse_number(text, number)) return make_error("malformed number \"" + std::string(text) + "\"");
  value.numbers.push_back(number);
  return value;
}

// Words are used up from left to right. In "Convolution c1 1 1 data out 0=64 1=3" the counts claim
// data as bottom and out as top, and the rest are parameters.
Result<LayerDeclaration> parse_layer_line(std::string_view line) {
  auto words = split_whitespace(line);
  if (words.size() < 4) return make_error("incomplete layer line \"" + std::string(line) + "\"");
  LayerDeclaration layer{std::string(words[0]), std::string(words[1]), {}, {}, {}};
  int bottom_count = 0;
  int top_count = 0;
  if (!parse_int(words[2], bottom_count) || !parse_int(words[3], top_count) || bottom_count < 0 || top_count < 0 ||
      words.size() < 4 + static_cast<size_t>(bottom_count + top_count))
    return make_error("malformed blob counts in layer \"" + layer.name + "\"");
  size_t next = 4;
  for (int i = 0; i < bottom_count; ++i) layer.bottoms.emplace_back(words[next++]);
  for (int i = 0; i < top_count; ++i) layer.tops.emplace_back(words[next++]);
  for (; next < words.size(); ++next) {
    auto equals = words[next].find('=');
    int id = 0;
    if (equals == std::string_view::npos || !parse_int(words[next].substr(0, equals), id))
      return make_error("malformed parameter \"" + std::string(words[next]) + "\" in layer \"" + layer.name + "\"");
    auto value = parse_value(id, words[next].substr(equals + 1));
    if (!value) return make_error(value.error() + " in layer \"" + layer.name + "\"");
    // Array ids are folded onto plain ones, so -23301 is stored under 1. If an id occurs twice, in
    // either form, the later value replaces the earlier one.
    layer.params.set(id <= kArrayIdBase ? kArrayIdBase - id : id, std::move(value).value());
  }
  return layer;
}

}  // namespace

// An array answers with its first number; an absent id or an empty array gives the fallback.
int ParamDictionary::get_int(int id, int fallback) const {
  auto found = values_.find(id);
  if (found == values_.end() || found->second.numbers.empty()) return fallback;
  // A real number reads as its whole part, one beyond an int's range as the nearest int (which the
  // layer's own checks then refuse).
  constexpr double lowest = std::numeric_limits<int>::min(), highest = std::numeric_limits<int>::max();
  return static_cast<int>(std::clamp(found->second.numbers.front(), lowest, highest));
}

float ParamDictionary::get_float(int id, float fallback) const {
  auto found = values_.find(id);
  if (found == values_.end() || found->second.numbers.empty()) return fallback;
  return static_cast<float>(found->second.numbers.front());
}

// A scalar comes back as a list of one, so callers need not know which form the file used.
std::vector<float> ParamDictionary::get_floats(int id) const {
  std::vector<float> numbers;
  auto found = values_.find(id);
  if (found == values_.end()) return numbers;
  for (double number : found->second.numbers) numbers.push_back(static_cast<float>(number));
  return numbers;
}

std::vector<int> ParamDictionary::ids() const {
  std::vector<int> ids;
  for (const auto& [id, value] : values_) ids.push_back(id);
  return ids;
}

Result<ParamFile> parse_param_text(std::string_view text) {
  std::vector<std::string_view> lines;
  // Blank lines are dropped first, so they do not count as layers, and the first word of each
  // remaining line is sure to exist.
  for (auto line : split(text, '\n')) {
    if (!split_whitespace(line).empty()) lines.push_back(line);
  }
  int magic = 0;
  if (lines.empty() || !parse_int(split_whitespace(lines[0])[0], magic) || magic != kMagic)
    return make_error("not an ncnn param file (expected the magic number 7767517)");
  int layer_count = 0;
  int blob_count = 0;
  auto counts = lines.size() > 1 ? split_whitespace(lines[1]) : std::vector<std::string_view>{};
  // A file with only the magic line has an empty counts list and fails here, which keeps the
  // subtraction of 2 below from wrapping around.
  if (counts.size() != 2 || !parse_int(counts[0], layer_count) || !parse_int(counts[1], blob_count) || layer_count < 0)
    return make_error("malformed layer and blob counts");
  if (lines.size() - 2 != static_cast<size_t>(layer_count))
    return make_error("the file declares " + std::to_string(layer_count) + " layers but lists " +
                      std::to_string(lines.size() - 2));
  ParamFile file;
  for (size_t i = 2; i < lines.size(); ++i) {
    auto layer = parse_layer_line(lines[i]);
    if (!layer) return make_error(layer.error());
    file.layers.push_back(std::move(layer).value());
  }
  return file;
}

Result<ParamFile> read_param_file(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return make_error(path.string() + ": " + std::strerror(errno));
  std::stringstream contents;
  contents << stream.rdbuf();
  // The temporary string lives until this statement ends. That is long enough, because a ParamFile
  // holds its own strings and no views.
  auto parsed = parse_param_text(contents.str());
  if (!parsed) return make_error(path.string() + ": " + parsed.error());
  return parsed;
}

}  // namespace kestrova::upscaler
