#pragma once
// Everything a render needs to know about its source beyond VideoMetadata: the picture's true
// shape, orientation, colours and timing, and the sound and subtitle streams it carries.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/records.h"

namespace kestrova::media {

// Colour description under ffmpeg's names ("bt709", "smpte170m", "tv", ...); empty when the
// source does not say.
struct ColourTags {
  std::string matrix;
  std::string primaries;
  std::string transfer;
  std::string range;
};

struct Ratio {
  std::uint32_t num = 1;
  std::uint32_t den = 1;
  bool operator==(const Ratio&) const = default;
};

struct PictureStream {
  std::uint32_t index = 0;     // the stream's number in the file
  std::uint32_t position = 0;  // its place in ffprobe's list of streams
  std::uint32_t width = 0;  // stored (coded) size, before rotation
  std::uint32_t height = 0;
  Ratio sample_aspect;  // shape of one pixel: 10:11 for NTSC DV
  int rotation = 0;     // quarter turns the player applies, in degrees: 0, 90, 180 or 270
  ColourTags colours;
  std::string pixel_format;
  std::optional<double> start_time;
  std::optional<double> base_rate;     // r_frame_rate
  std::optional<double> average_rate;  // avg_frame_rate
  std::optional<double> duration;      // the stream's own length, when the file says
};

struct AudioStream {
  std::uint32_t index = 0;
  std::string codec;
  std::uint32_t channels = 0;
  std::optional<double> start_time;
  bool is_default = false;
  std::string title;  // the track's name, where it has one
  std::optional<double> duration;  // the stream's own length, when the file says
};

struct SubtitleStream {
  std::uint32_t index = 0;
  std::string codec;
  std::string title;
};

struct SourceMedia {
  core::VideoMetadata metadata;
  std::optional<PictureStream> picture;  // the stream that VideoMetadata describes
  std::vector<AudioStream> audio;        // in file order
  std::vector<SubtitleStream> subtitles;
  std::optional<double> container_start;  // where the file's timeline begins
  std::string location;                   // where it was filmed (ISO 6709), from any of the usual tags
  bool indexed_durations = false;         // the streams' durations are exact (not estimated by ffprobe)
};

// Reads the streams' extra facts from ffprobe's JSON report. Lenient: a value that is missing or
// odd leaves its default, because none of these facts is worth failing a render for. The picture
// stream is chosen here alone, and VideoMetadata is taken from it: the first stream with a width
// and a height that is neither a subtitle (picture subtitles have a size) nor a picture attached
// to the file (cover art, a thumbnail).
void read_stream_facts(std::string_view report_json, SourceMedia& media);
// The same from the report's JSON, already parsed.
void read_parsed_stream_facts(const core::Json& report, SourceMedia& media);

// The picture as a player shows it: turned upright, pixels made square.
core::VideoMetadata with_displayed_size(core::VideoMetadata metadata, const PictureStream& picture);

// The stored size turned upright (width and height swapped for a quarter turn).
std::uint32_t upright_width(const PictureStream& picture);
std::uint32_t upright_height(const PictureStream& picture);
// The pixel shape of the upright picture.
Ratio upright_sample_aspect(const PictureStream& picture);

// Width shown for `width` pixels of the given shape: rounded to the nearest pixel.
std::uint32_t displayed_width(std::uint32_t width, Ratio sample_aspect);

// True when the frames are not evenly spaced (phones): the base and average rates differ.
bool has_variable_frame_rate(const PictureStream& picture);

}  // namespace kestrova::media
