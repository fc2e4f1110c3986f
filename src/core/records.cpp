/*
 * Turns the back end's records into JSON objects, one overload for each record type. Keys are
 * assigned in the order in which the struct declares its fields, so a new field belongs at the
 * same place in both. Doubles go through one helper that handles non-finite values; the other
 * fields are stored directly.
 */
#include "core/records.h"

#include <cmath>

namespace kestrova::core {
namespace {

// A NaN or an infinity is written as null; every other real in its shortest round-trip form.
Json real(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

}  // namespace

Json to_json(const SystemCapabilities& record) {
  Json json = Json::object();
  json["os"] = record.os;
  json["arch"] = record.arch;
  json["has_apple_silicon"] = record.has_apple_silicon;
  json["chip_name"] = record.chip_name;
  return json;
}

Json to_json(const VideoMetadata& record) {
  Json json = Json::object();
  json["name"] = record.name;
  json["path"] = record.path;
  json["size"] = record.size;
  // A non-finite duration keeps its key, so a reader must accept null here as well as a number.
  json["duration"] = real(record.duration);
  json["fps"] = real(record.fps);
  json["width"] = record.width;
  json["height"] = record.height;
  json["codec"] = record.codec;
  return json;
}

Json to_json(const PreviewOutput& record) {
  Json json = Json::object();
  json["original_path"] = record.original_path;
  json["enhanced_path"] = record.enhanced_path;
  json["duration"] = real(record.duration);
  json["output_width"] = record.output_width;
  json["output_height"] = record.output_height;
  return json;
}

Json to_json(const RenderProgress& record) {
  Json json = Json::object();
  json["stage"] = record.stage;
  json["percent"] = real(record.percent);
  json["current_frame"] = record.current_frame;
  json["total_frames"] = record.total_frames;
  json["fps"] = real(record.fps);
  json["eta_seconds"] = record.eta_seconds;
  // Already counted in current_frame, so the two must not be added together.
  json["reused_frames"] = record.reused_frames;
  return json;
}

}  // namespace kestrova::core
