/*
 * Turns an Int8Calibration into JSON text and back, with the packed weight rounding bits carried
 * as base64. A layer passes through a pair of helpers that have to agree on their keys, so a field
 * added to one needs its counterpart in the other. The reading helper reports bad content by
 * throwing, and read_calibration_file turns that into an error result, so its caller gets either a
 * complete calibration or a message.
 */
#include "int8/calibration_file.h"

#include <glib.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

#include <memory>
#include <nlohmann/json.hpp>

namespace kestrova::upscaler {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kFormat = "kestrova-upscaler-int8-calibration";
// The reader accepts exactly this number, so raising it shuts out the files written before.
constexpr int kVersion = 1;
constexpr const char* kRemake = "; remake it with kestrova-upscaler --calibrate";

// GLib allocates the base64 buffers, so they must go back through g_free rather than delete.
struct GlibFree {
  void operator()(void* memory) const { g_free(memory); }
};

std::string to_base64(const std::vector<std::uint8_t>& bytes) {
  // No bytes become an empty string without a call to GLib, and from_base64 mirrors this, so an
  // empty vector survives the round trip.
  if (bytes.empty()) return "";
  std::unique_ptr<gchar, GlibFree> text(g_base64_encode(bytes.data(), bytes.size()));
  return text.get();
}

std::vector<std::uint8_t> from_base64(const std::string& text) {
  if (text.empty()) return {};
  gsize size = 0;
  std::unique_ptr<guchar, GlibFree> bytes(g_base64_decode(text.c_str(), &size));
  // The decoded buffer has no terminator to rely on; its length is what the decoder put in size.
  // The bytes are copied before the buffer is freed on return.
  return std::vector<std::uint8_t>(bytes.get(), bytes.get() + size);
}

Json layer_to_json(const LayerCalibration& layer) {
  return Json{{"name", layer.name},
              {"input", {{"scale", layer.input.scale}, {"zero_point", layer.input.zero_point}}},
              {"output_equalization", layer.output_equalization},
              {"bias_correction", layer.bias_correction},
              {"weight_rounding", to_base64(layer.weight_rounding)},
              {"precision", "int8"}};
}

LayerCalibration layer_from_json(const Json& json) {
  LayerCalibration layer;
  layer.name = json.at("name").get<std::string>();
  layer.input.scale = json.at("input").at("scale").get<float>();
  layer.input.zero_point = json.at("input").at("zero_point").get<int>();
  layer.output_equalization = json.at("output_equalization").get<std::vector<float>>();
  layer.bias_correction = json.at("bias_correction").get<std::vector<float>>();
  // A layer without this key gets an empty vector, which means rounding to nearest.
  layer.weight_rounding = from_base64(json.value("weight_rounding", ""));
  const std::string precision = json.value("precision", "int8");
  if (precision == "float")
    throw std::invalid_argument("layer \"" + layer.name +
                                "\" is kept in floating point, which this version of the runner no longer does" +
                                kRemake);
  if (precision != "int8")
    throw std::invalid_argument("layer \"" + layer.name + "\" has an unknown precision \"" + precision + "\"");
  // Written as !(scale > 0) rather than scale <= 0 so that NaN, which fails every ordered
  // comparison, is refused too.
  if (!(layer.input.scale > 0) || !std::isfinite(layer.input.scale) || layer.input.zero_point < 0 ||
      layer.input.zero_point > 255)
    throw std::invalid_argument("layer \"" + layer.name + "\" has an invalid input quantizer");
  // An empty list passes, as the last convolution has no factors.
  for (float factor : layer.output_equalization) {
    if (!(factor > 0) || !std::isfinite(factor))
      throw std::invalid_argument("layer \"" + layer.name + "\" has an invalid equalization factor");
  }
  return layer;
}

}  // namespace

std::filesystem::path calibration_path(const ModelFiles& files) {
  // The suffix is appended to the name as text, so dots within a name stay: "net.v2" gives
  // "net.v2.int8.json".
  return files.param.parent_path() / (files.name + ".int8.json");
}

Result<Int8Calibration> read_calibration_file(const std::filesystem::path& path) {
  std::ifstream stream(path);
  if (!stream) return make_error(path.string() + ": " + std::strerror(errno));
  // A syntax error, a missing key, a value of the wrong type and the layer checks all arrive as
  // exceptions, and leave with the path in front.
  try {
    const Json json = Json::parse(stream);
    if (json.at("format") != kFormat) return make_error(path.string() + ": not an int8 calibration file");
    if (json.at("version") != kVersion)
      return make_error(path.string() + ": calibration format version " + json.at("version").dump() +
                        " is not supported");
    Int8Calibration calibration;
    calibration.model = json.at("model").get<std::string>();
    calibration.checksums.param_sha256 = json.at("model_sha256").at("param").get<std::string>();
    calibration.checksums.bin_sha256 = json.at("model_sha256").at("bin").get<std::string>();
    calibration.automatic = json.at("automatic").get<bool>();
    calibration.note = json.value("note", "");
    // The default's type decides the type read: with an integer 0 here, a stored 0.001 would come
    // back as 0.
    calibration.clipped_share = json.value("clipped_share", 0.0);
    // Absent counts as false, so a file that does not mention dither is refused like one that
    // turns it off.
    if (!json.value("dither", false))
      return make_error(path.string() +
                        ": the calibration is for plain rounding without dither, which this version of the runner "
                        "no longer has" +
                        kRemake);
    calibration.pictures = json.at("pictures").get<std::vector<std::string>>();
    for (const Json& layer : json.at("layers")) calibration.layers.push_back(layer_from_json(layer));
    return calibration;
  } catch (const std::exception& error) {
    return make_error(path.string() + ": " + error.what());
  }
}

Status write_calibration_file(const std::filesystem::path& path, const Int8Calibration& calibration) {
  Json json{
      {"format", kFormat},
      {"version", kVersion},
      {"model", calibration.model},
      {"model_sha256", {{"param", calibration.checksums.param_sha256}, {"bin", calibration.checksums.bin_sha256}}},
      {"automatic", calibration.automatic},
      {"note", calibration.note},
      {"clipped_share", calibration.clipped_share},
      {"dither", true},
      {"pictures", calibration.pictures},
      {"layers", Json::array()}};
  // Layers are appended in vector order and read back in the same order.
  for (const LayerCalibration& layer : calibration.layers) json["layers"].push_back(layer_to_json(layer));
  std::ofstream stream(path);
  stream << json.dump(1) << '\n';
  if (!stream) return make_error("cannot write " + path.string() + ": " + std::strerror(errno));
  return ok_status();
}

}  // namespace kestrova::upscaler
