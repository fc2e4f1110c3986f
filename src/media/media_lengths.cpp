/*
 * Runs ffprobe on a file and reduces its JSON report to a picture count and stream durations. A
 * run that fails, a report without a stream list and a file without a picture stream are errors,
 * while a missing duration is not.
 */
#include "media/media_lengths.h"

#include "core/json.h"
#include "core/number_text.h"
#include "media/error_tail.h"
#include "media/tool_argument.h"
#include "media/tool_location.h"
#include "platform/child_process.h"

namespace kestrova::media {
namespace {

std::optional<double> seconds_of(const core::Json& stream) {
  auto found = stream.find("duration");
  if (found == stream.end() || !found->is_string()) return std::nullopt;
  return core::parse_decimal(found->get<std::string>());
}

}  // namespace

core::Result<MediaLengths> media_lengths_from_report(const std::string& report) {
  // With exceptions turned off, bad syntax gives a discarded value, which the next line tests
  // first.
  core::Json json = core::Json::parse(report, nullptr, false);
  if (json.is_discarded() || !json.is_object() || !json.contains("streams") || !json["streams"].is_array()) {
    return core::make_error("ffprobe gave no streams");
  }
  MediaLengths lengths;
  bool has_picture = false;
  for (const core::Json& stream : json["streams"]) {
    if (!stream.is_object()) continue;
    std::string type = stream.value("codec_type", std::string());
    // Later video streams match neither branch and are ignored.
    if (type == "video" && !has_picture) {
      has_picture = true;
      // ffprobe writes the count as a JSON string; an absent or unparsable one counts as 0
      // pictures.
      auto packets = core::parse_decimal(stream.value("nb_read_packets", std::string("0")));
      lengths.pictures = packets ? static_cast<std::uint32_t>(*packets) : 0;
      lengths.picture_seconds = seconds_of(stream);
    } else if (type == "audio") {
      // An unknown duration is stored as 0.0 rather than left out, so that positions still match
      // the order of the sound streams.
      lengths.sound_seconds.push_back(seconds_of(stream).value_or(0.0));
    }
  }
  if (!has_picture) return core::make_error("it holds no picture");
  return lengths;
}

core::Result<MediaLengths> measure_media(const std::filesystem::path& file) {
  auto run = platform::run_and_capture(
      {.program = resolve_ffprobe_bin().string(),
       .args = {"-v", "error", "-count_packets", "-show_entries", "stream=codec_type,nb_read_packets,duration", "-of",
                "json", media_path_argument(file.string())}});
  if (!run) return core::make_error(run.error());
  if (!run.value().status.success()) {
    ErrorTail tail;
    tail.append(run.value().err);
    std::string reason = tail.last_line();
    return core::make_error(reason.empty() ? "ffprobe cannot read it" : reason);
  }
  return media_lengths_from_report(run.value().out);
}

}  // namespace kestrova::media
