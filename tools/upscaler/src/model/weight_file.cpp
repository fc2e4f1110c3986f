/*
 * Loads a whole weight file into memory and hands it out piece by piece as floats. Every read goes
 * through take, which checks the remaining size and moves the shared offset, so blobs must be
 * requested in exactly the order they were stored.
 */
#include "model/weight_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "model/float_formats.h"

namespace kestrova::upscaler {
namespace {

constexpr std::uint32_t kFloat32Tag = 0;
constexpr std::uint32_t kFloat16Tag = 0x01306B47;

// Copying the bytes avoids reading through a pointer that may not be aligned for T.
template <typename T>
T read_little_endian(const std::uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof(T));  // the files and every supported machine are little-endian
  return value;
}

std::string hex(std::uint32_t value) {
  std::ostringstream text;
  text << "0x" << std::hex << value;
  return text.str();
}

}  // namespace

Result<WeightReader> WeightReader::open(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return make_error(path.string() + ": " + std::strerror(errno));
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  if (stream.bad()) return make_error(path.string() + ": read error");
  return WeightReader(std::move(bytes));
}

// The offset moves only after the size check, so it never passes the end and remaining cannot
// wrap. The pointer refers to the reader's own buffer.
Result<const std::uint8_t*> WeightReader::take(size_t size, const std::string& what) {
  if (remaining() < size) return make_error("the weight file ends inside " + what);
  const std::uint8_t* start = bytes_.data() + offset_;
  offset_ += size;
  return start;
}

Result<std::vector<float>> WeightReader::read_tagged(size_t count, const std::string& what) {
  auto tag_bytes = take(4, what);
  if (!tag_bytes) return make_error(tag_bytes.error());
  const auto tag = read_little_endian<std::uint32_t>(tag_bytes.value());
  if (tag == kFloat32Tag) return read_raw(count, what);
  if (tag != kFloat16Tag) return make_error("unsupported weight storage " + hex(tag) + " in " + what);
  // Rounds up to a multiple of 4: three halves fill 6 bytes but take 8. Leaving out the padding
  // would shift every later blob.
  const size_t padded_size = (count * 2 + 3) / 4 * 4;
  auto data = take(padded_size, what);
  if (!data) return make_error(data.error());
  std::vector<float> values(count);
  for (size_t i = 0; i < count; ++i) values[i] = half_to_float(read_little_endian<std::uint16_t>(data.value() + 2 * i));
  return values;
}

Result<std::vector<float>> WeightReader::read_raw(size_t count, const std::string& what) {
  auto data = take(count * 4, what);
  if (!data) return make_error(data.error());
  std::vector<float> values(count);
  std::memcpy(values.data(), data.value(), count * 4);
  return values;
}

}  // namespace kestrova::upscaler
