/*
 * Runs ffprobe on a file and combines its report into a SourceMedia. The JSON is parsed once and
 * read twice: source_media.cpp picks the picture stream, then metadata_from_report looks up that
 * stream in the typed report by its position. Values the report lacks fall back to the defaults
 * below. The size is corrected for rotation and pixel shape last.
 */
#include "media/video_probe.h"

#include "core/number_text.h"
#include "core/path_parts.h"
#include "core/utf8.h"
#include "media/tool_argument.h"
#include "media/tool_location.h"
#include "platform/child_process.h"
#include "platform/file_system.h"

namespace kestrova::media {
namespace {

using core::make_error;

constexpr double kDefaultFps = 29.97;
constexpr double kDefaultDuration = 60.0;
constexpr std::uint32_t kDefaultWidth = 640;
constexpr std::uint32_t kDefaultHeight = 480;
constexpr const char* kDefaultCodec = "h264";

std::optional<std::uint64_t> file_size(const std::string& path) {
  auto file = platform::identify_file(path);
  if (!file) return std::nullopt;
  return file->size;
}

std::optional<double> decimal_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return core::parse_decimal(*text);
}

// An average above 60 is passed over for the base rate, so 120 can still come back from there; the
// default applies only when the base rate can't be read.
double choose_fps(const FFprobeStream& stream) {
  auto average = parse_frame_rate(stream.avg_frame_rate);
  if (average && *average > 0.0 && *average <= 60.0) return *average;
  // The base rate is taken without a range test.
  return parse_frame_rate(stream.r_frame_rate).value_or(kDefaultFps);
}

// The stream's own length comes first, then the container's, then the default. The first that
// parses is taken, even a zero.
double choose_duration(const FFprobeOutput& report, const FFprobeStream* stream) {
  if (stream != nullptr) {
    if (auto duration = decimal_of(stream->duration)) return *duration;
  }
  if (report.format) {
    if (auto duration = decimal_of(report.format->duration)) return *duration;
  }
  return kDefaultDuration;
}

// The report's entry of the picture stream.
const FFprobeStream* picture_stream(const FFprobeOutput& report, const std::optional<PictureStream>& picture) {
  // The position was counted over the same JSON list, so it is a direct offset here. The pointer
  // returned points into `report` and must not outlive it.
  if (!report.streams || !picture || picture->position >= report.streams->size()) return nullptr;
  const FFprobeStream& stream = (*report.streams)[picture->position];
  return stream.width && stream.height ? &stream : nullptr;
}

}  // namespace

std::optional<double> parse_frame_rate(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view rate = *text;
  std::size_t slash = rate.find('/');
  // Exactly one slash makes a fraction: "30000/1001" gives about 29.97. If either side is zero or
  // negative, as in "0/0", the division is skipped and the whole text goes to the plain parse
  // below.
  if (slash != std::string_view::npos && rate.find('/', slash + 1) == std::string_view::npos) {
    auto numerator = core::parse_decimal(rate.substr(0, slash));
    auto denominator = core::parse_decimal(rate.substr(slash + 1));
    if (!numerator || !denominator) return std::nullopt;
    if (*numerator > 0.0 && *denominator > 0.0) return *numerator / *denominator;
  }
  return core::parse_decimal(rate);
}

// `facts` arrives with name, path and size set; the rest is filled in here. Without a picture
// stream the duration may still come from the container, while size, codec and rate take the
// defaults.
core::VideoMetadata metadata_from_report(const FFprobeOutput& report, const std::optional<PictureStream>& picture,
                                         core::VideoMetadata facts) {
  const FFprobeStream* stream = picture_stream(report, picture);
  facts.duration = choose_duration(report, stream);
  if (stream == nullptr) {
    facts.width = kDefaultWidth;
    facts.height = kDefaultHeight;
    facts.codec = kDefaultCodec;
    facts.fps = kDefaultFps;
    return facts;
  }
  facts.width = *stream->width;
  facts.height = *stream->height;
  facts.codec = stream->codec_name.value_or(kDefaultCodec);
  facts.fps = choose_fps(*stream);
  return facts;
}

core::Result<SourceMedia> probe_source_media(const std::string& path) {
  if (!file_size(path)) return make_error(kFileDoesNotExist + path);

  core::VideoMetadata facts;
  facts.name = core::decode_utf8_lossy(core::last_component(path).value_or("video.mp4"));
  facts.path = path;
  // Asked again after the existence test; if the file has vanished in between, the size is 0.
  facts.size = file_size(path).value_or(0);

  // FIFOs, sockets and devices pass the existence test but would leave ffprobe waiting for data
  // that may never come.
  if (platform::is_streamed_entry(path)) return make_error(kFfprobeFailed);
  auto run = platform::run_and_capture(
      {.program = resolve_ffprobe_bin().string(),
       .args = {"-v", "quiet", "-print_format", "json", "-show_format", "-show_streams", media_path_argument(path)}});
  if (!run) return make_error(kFfprobeCouldNotRun + run.error());
  if (!run.value().status.success()) return make_error(kFfprobeFailed);

  // Parsed once; the typed report and the stream facts are both read from it.
  auto json = parse_ffprobe_json(run.value().out);
  if (!json) return make_error("Failed to parse ffprobe json: " + json.error());
  auto report = read_ffprobe_report(json.value());
  if (!report) return make_error("Failed to parse ffprobe json: " + report.error());
  SourceMedia media;
  // Must run before metadata_from_report, which needs the picture chosen here.
  read_parsed_stream_facts(json.value(), media);
  media.metadata = metadata_from_report(report.value(), media.picture, std::move(facts));
  // The size a player shows: a portrait phone clip stored sideways is tall, and a DV frame of
  // 720x480 narrow pixels is 655 pixels wide.
  if (media.picture) media.metadata = with_displayed_size(std::move(media.metadata), *media.picture);
  return media;
}

// Goes through the full probe, so its size is the displayed one as well; the stream facts are
// discarded.
core::Result<core::VideoMetadata> probe_video_file(const std::string& path) {
  auto media = probe_source_media(path);
  if (!media) return core::make_error(media.error());
  return std::move(media.value().metadata);
}

}  // namespace kestrova::media
