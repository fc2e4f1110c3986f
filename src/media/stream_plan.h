#pragma once
// Which of the source's sound and subtitle streams go into the MP4 output, and how: every audio
// stream in order, copied where MP4 holds its codec and converted to AAC where it does not; text
// subtitles as MP4 text; picture subtitles, which MP4 cannot hold, left out with a notice. The
// source's own metadata and chapters come along, and a place kept in a QuickTime key is written
// where MP4 keeps it.

#include <string>
#include <vector>

#include "media/source_media.h"

namespace kestrova::media {

struct StreamPlan {
  std::vector<std::string> maps;     // "-map" arguments, after the picture's
  std::vector<std::string> codecs;   // per-stream codec, bitrate, default-flag and metadata arguments
  std::vector<std::string> notices;  // what was left out, and why
};

// `input` is the source's input number on the encoder's command line.
StreamPlan plan_streams(const SourceMedia& source, int input);

// Sound codecs MP4 holds as they are.
bool mp4_holds_audio(const std::string& codec);

// AAC bitrate that keeps converted sound transparent: 128 kb/s for mono, 96 kb/s per channel
// from stereo up (192 kb/s for stereo).
std::string aac_bitrate(std::uint32_t channels);

}  // namespace kestrova::media
