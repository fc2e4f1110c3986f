/*
 * Fills a SourceMedia from ffprobe's JSON report and works out the picture's upright, square-pixel
 * size. read_parsed_stream_facts walks the streams in order, and read_stream files each one as
 * picture, audio or subtitle, or drops it. The small readers at the top turn missing or ill-typed
 * values into none, zero or empty text, so odd fields don't stop the walk. Tracks are appended and
 * a picture already set is kept, so callers should pass a fresh SourceMedia. The size functions
 * work later from the stored PictureStream, without the JSON.
 */
#include "media/source_media.h"

#include <cmath>
#include <limits>

#include "core/json.h"
#include "core/number_text.h"
#include "core/utf8.h"
#include "media/video_probe.h"

namespace kestrova::media {
namespace {

using core::Json;

std::string text_of(const Json& object, std::string_view key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Accepts JSON numbers, not numbers written as text, and rounds to the nearest whole one. The 1e15
// limit keeps llround within 64 bits and lies below 2^53, where doubles still hold whole numbers
// exactly.
std::optional<std::int64_t> integer_of(const Json& object, std::string_view key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  double value = found->get<double>();
  if (!std::isfinite(value) || std::fabs(value) > 1e15) return std::nullopt;
  return static_cast<std::int64_t>(std::llround(value));
}

// Gives 0 for a missing, negative or too large value alike, so a caller that must tell "missing"
// from a real 0 has to ask integer_of first.
std::uint32_t count_of(const Json& object, std::string_view key) {
  auto value = integer_of(object, key);
  if (!value || *value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) return 0;
  return static_cast<std::uint32_t>(*value);
}

// Expects the time as a JSON string; infinities and NaN are dropped so that they can't reach later
// arithmetic.
std::optional<double> seconds_of(const Json& object, std::string_view key) {
  auto value = core::parse_decimal(text_of(object, key));
  if (value && std::isfinite(*value)) return value;
  return std::nullopt;
}

// Returns a reference, to the member itself or to a shared empty object that lives as long as the
// program, so lookups can be chained without a test. A found member is valid only as long as
// `object`.
const Json& member_object(const Json& object, std::string_view key) {
  static const Json empty = Json::object();
  auto found = object.find(key);
  return found != object.end() && found->is_object() ? *found : empty;
}

// Flags are read as numbers: 1 is set, while a missing flag or a JSON true counts as not set.
bool flag_of(const Json& object, std::string_view key) { return integer_of(object, key).value_or(0) != 0; }

// "10:11"; none for "0:1", "N/A" and other texts that give no pixel shape.
std::optional<Ratio> parse_ratio(const std::string& text) {
  auto colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  auto num = core::parse_decimal(std::string_view(text).substr(0, colon));
  auto den = core::parse_decimal(std::string_view(text).substr(colon + 1));
  // Both bounds are written so that NaN fails them too, and values under 1e6 fit the integer casts
  // below, which cut off any fraction.
  if (!num || !den || !(*num >= 1.0 && *den >= 1.0 && *num < 1e6 && *den < 1e6)) return std::nullopt;
  return Ratio{static_cast<std::uint32_t>(*num), static_cast<std::uint32_t>(*den)};
}

// The quarter turn a player applies: from the display matrix, else from the older "rotate" tag.
int rotation_of(const Json& stream) {
  std::optional<std::int64_t> degrees;
  auto side_data = stream.find("side_data_list");
  if (side_data != stream.end() && side_data->is_array()) {
    for (const Json& entry : *side_data) {
      // With several entries the last rotation wins; if that one is not a usable number, degrees
      // is none again and the tag is tried.
      if (entry.is_object() && entry.contains("rotation")) degrees = integer_of(entry, "rotation");
    }
  }
  if (!degrees) {
    if (auto tag = core::parse_decimal(text_of(member_object(stream, "tags"), "rotate"))) degrees = std::llround(*tag);
  }
  if (!degrees) return 0;
  // The remainder of a negative number is negative in C++, so a full turn is added first: -90
  // becomes 270.
  auto turn = ((*degrees % 360) + 360) % 360;
  // Snaps to the nearest quarter turn. The last remainder folds a full turn to 0: 350 / 90 rounds
  // to 4, which gives 360 and then 0.
  return static_cast<int>(std::llround(static_cast<double>(turn) / 90.0) * 90 % 360);
}

ColourTags colours_of(const Json& stream) {
  // Placeholder names become empty, which is how ColourTags says that the source gives no value.
  auto known = [](std::string value) { return value == "unknown" || value == "reserved" ? std::string() : value; };
  return ColourTags{known(text_of(stream, "color_space")), known(text_of(stream, "color_primaries")),
                    known(text_of(stream, "color_transfer")), known(text_of(stream, "color_range"))};
}

PictureStream picture_of(const Json& stream, std::uint32_t position) {
  PictureStream picture;
  // count_of alone would turn a missing index into 0, the number of a real stream, so the place in
  // the list stands in for it.
  picture.index = integer_of(stream, "index") ? count_of(stream, "index") : position;
  picture.position = position;
  picture.width = count_of(stream, "width");
  picture.height = count_of(stream, "height");
  // An unusable ratio means square pixels, 1:1.
  picture.sample_aspect = parse_ratio(text_of(stream, "sample_aspect_ratio")).value_or(Ratio{});
  picture.rotation = rotation_of(stream);
  picture.colours = colours_of(stream);
  picture.pixel_format = text_of(stream, "pix_fmt");
  picture.start_time = seconds_of(stream, "start_time");
  picture.base_rate = parse_frame_rate(text_of(stream, "r_frame_rate"));
  picture.average_rate = parse_frame_rate(text_of(stream, "avg_frame_rate"));
  picture.duration = seconds_of(stream, "duration");
  return picture;
}

// A track's name: its title, or the handler name that MP4 files keep it in.
std::string title_of(const Json& stream) {
  const Json& tags = member_object(stream, "tags");
  std::string title = text_of(tags, "title");
  if (!title.empty()) return title;
  std::string handler = text_of(tags, "handler_name");
  // Names that muxers write by themselves say nothing about the track.
  for (const char* generic : {"SoundHandler", "SubtitleHandler", "VideoHandler"}) {
    if (handler == generic) return {};
  }
  return handler;
}

// Needs unsigned JSON integers, so a negative, fractional or textual size disqualifies the stream;
// 0 passes.
bool has_size(const Json& stream) {
  auto width = stream.find("width");
  auto height = stream.find("height");
  return width != stream.end() && width->is_number_unsigned() && height != stream.end() && height->is_number_unsigned();
}

// The one rule for the stream a render restores.
bool is_picture(const Json& stream) {
  return has_size(stream) && text_of(stream, "codec_type") != "subtitle" &&
         !flag_of(member_object(stream, "disposition"), "attached_pic");
}

void read_stream(const Json& stream, std::uint32_t position, SourceMedia& media) {
  std::uint32_t index = integer_of(stream, "index") ? count_of(stream, "index") : position;
  std::string type = text_of(stream, "codec_type");
  // The picture test comes before the type test, and the first match wins. Later video streams
  // match no branch and are dropped, and so is cover art of type "video".
  if (!media.picture && is_picture(stream)) {
    media.picture = picture_of(stream, position);
  } else if (type == "audio") {
    media.audio.push_back(AudioStream{index, text_of(stream, "codec_name"), count_of(stream, "channels"),
                                      seconds_of(stream, "start_time"),
                                      flag_of(member_object(stream, "disposition"), "default"), title_of(stream),
                                      seconds_of(stream, "duration")});
  } else if (type == "subtitle") {
    media.subtitles.push_back(SubtitleStream{index, text_of(stream, "codec_name"), title_of(stream)});
  }
}

// Containers whose streams' durations come from an index of every frame; elsewhere (MPEG program
// and transport streams, raw streams) ffprobe estimates them, sometimes far off.
bool has_indexed_durations(const std::string& format_name) {
  // The whole format name must match, since ffprobe reports one demuxer's list of names as a
  // single text.
  for (const char* indexed : {"mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm", "avi"}) {
    if (format_name == indexed) return true;
  }
  return false;
}

// Phones keep the place in a QuickTime key that MP4's own tags do not carry.
std::string location_of(const Json& tags) {
  std::string location = text_of(tags, "location");
  return location.empty() ? text_of(tags, "com.apple.quicktime.location.ISO6709") : location;
}

}  // namespace

void read_stream_facts(std::string_view report_json, SourceMedia& media) {
  // With exceptions turned off, broken JSON parses to a discarded value. That is not an object, so
  // the call below returns at once and leaves media as it was.
  read_parsed_stream_facts(Json::parse(core::decode_utf8_lossy(report_json), nullptr, false), media);
}

void read_parsed_stream_facts(const Json& root, SourceMedia& media) {
  if (!root.is_object()) return;
  auto streams = root.find("streams");
  if (streams != root.end() && streams->is_array()) {
    std::uint32_t position = 0;
    for (const Json& stream : *streams) {
      if (stream.is_object()) read_stream(stream, position, media);
      // Counts entries that are not objects too, so that position stays a true offset into the
      // report's list; video_probe.cpp uses it to find the same stream again.
      ++position;
    }
  }
  // A missing "format" reads as an empty object, so the three fields below are still overwritten,
  // with none, empty text and false.
  const Json& format = member_object(root, "format");
  media.container_start = seconds_of(format, "start_time");
  media.location = location_of(member_object(format, "tags"));
  media.indexed_durations = has_indexed_durations(text_of(format, "format_name"));
}

// 90 and 270 leave a remainder of 90, which swaps the sides; 0 and 180 keep them.
std::uint32_t upright_width(const PictureStream& picture) {
  return picture.rotation % 180 == 0 ? picture.width : picture.height;
}

std::uint32_t upright_height(const PictureStream& picture) {
  return picture.rotation % 180 == 0 ? picture.height : picture.width;
}

Ratio upright_sample_aspect(const PictureStream& picture) {
  if (picture.rotation % 180 == 0) return picture.sample_aspect;
  // On its side a pixel has the inverse shape: 10:11 becomes 11:10.
  return Ratio{picture.sample_aspect.den, picture.sample_aspect.num};
}

// 720 pixels at 10:11 give 654.5, shown as 655. A ratio with a zero, or a result below 1 or beyond
// 32 bits, leaves the width unchanged.
std::uint32_t displayed_width(std::uint32_t width, Ratio sample_aspect) {
  if (sample_aspect.num == 0 || sample_aspect.den == 0) return width;
  double shown = std::round(static_cast<double>(width) * sample_aspect.num / sample_aspect.den);
  return shown >= 1.0 && shown <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(shown) : width;
}

// Only the width is stretched; the height keeps its pixel count. A 720x480 picture at 10:11 with a
// quarter turn is 480 wide upright, 480 * 11 / 10 = 528 shown, and 720 high.
core::VideoMetadata with_displayed_size(core::VideoMetadata metadata, const PictureStream& picture) {
  metadata.width = displayed_width(upright_width(picture), upright_sample_aspect(picture));
  metadata.height = upright_height(picture);
  return metadata;
}

bool has_variable_frame_rate(const PictureStream& picture) {
  if (!picture.base_rate || !picture.average_rate) return false;
  double base = *picture.base_rate;
  double average = *picture.average_rate;
  if (!(base > 0.0) || !(average > 0.0)) return false;
  // The tolerance is a thousandth of the average. 30 against 29.99 differs by 0.01, under 0.02999,
  // and counts as even; 30 against 29.5 counts as variable. A missing or non-positive rate gives
  // false above.
  return std::fabs(base - average) > average * 1e-3;
}

}  // namespace kestrova::media
