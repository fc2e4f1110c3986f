/*
 * Builds ffmpeg arguments that carry a source's sound, text subtitles, metadata and chapters into
 * an MP4. plan_streams goes through the audio first and then the subtitles, adding a "-map" for
 * each kept stream and its options to codecs. Maps name streams by their index in the source,
 * while options name them by their ordinal in the output, so the order of the maps and the
 * ordinals must stay in step.
 */
#include "media/stream_plan.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kestrova::media {
namespace {

constexpr std::array<std::string_view, 6> kMp4AudioCodecs{"aac", "mp3", "ac3", "eac3", "opus", "alac"};

// Subtitle codecs that ffmpeg reads as text and writes as MP4 text tracks.
constexpr std::array<std::string_view, 17> kTextSubtitleCodecs{
    "subrip",     "srt",      "ass",  "ssa",  "webvtt", "mov_text", "text",    "microdvd", "subviewer",
    "subviewer1", "realtext", "sami", "mpl2", "pjs",    "vplayer",  "jacosub", "stl"};

template <std::size_t N>
bool is_one_of(const std::string& value, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), value) != names.end();
}

// MP4 keeps a track's name as its handler name, which is what players show.
void add_title(StreamPlan& plan, const std::string& which, const std::string& title) {
  if (!title.empty()) plan.codecs.insert(plan.codecs.end(), {"-metadata:s" + which, "handler_name=" + title});
}

// The second audio track, stored as stream 3 of input 1, gives "-map 1:3" but "-c:a:1 copy".
void add_audio(StreamPlan& plan, const AudioStream& stream, std::size_t ordinal, int input) {
  std::string which = ":a:" + std::to_string(ordinal);
  plan.maps.insert(plan.maps.end(), {"-map", std::to_string(input) + ":" + std::to_string(stream.index)});
  if (mp4_holds_audio(stream.codec)) {
    plan.codecs.insert(plan.codecs.end(), {"-c" + which, "copy"});
  } else {
    plan.codecs.insert(plan.codecs.end(), {"-c" + which, "aac", "-b" + which, aac_bitrate(stream.channels)});
  }
  // Written for other tracks too, as "0", so that the output's flag is set explicitly either way.
  plan.codecs.insert(plan.codecs.end(), {"-disposition" + which, stream.is_default ? "default" : "0"});
  add_title(plan, which, stream.title);
}

}  // namespace

bool mp4_holds_audio(const std::string& codec) { return is_one_of(codec, kMp4AudioCodecs); }

std::string aac_bitrate(std::uint32_t channels) {
  // An unknown count of 0 is treated as mono. Six channels give 576k, and from eight up the rate
  // stays at 768k.
  std::uint32_t kilobits = channels <= 1 ? 128 : 96 * std::min<std::uint32_t>(channels, 8);
  return std::to_string(kilobits) + "k";
}

StreamPlan plan_streams(const SourceMedia& source, int input) {
  StreamPlan plan;
  for (std::size_t i = 0; i < source.audio.size(); ++i) add_audio(plan, source.audio[i], i, input);
  std::size_t text_tracks = 0;
  for (const SubtitleStream& stream : source.subtitles) {
    if (!is_one_of(stream.codec, kTextSubtitleCodecs)) {
      plan.notices.push_back("Left out subtitle stream " + std::to_string(stream.index) + " (" +
                             (stream.codec.empty() ? "unknown" : stream.codec) + "): MP4 holds only text subtitles");
      continue;
    }
    plan.maps.insert(plan.maps.end(), {"-map", std::to_string(input) + ":" + std::to_string(stream.index)});
    // The ordinal advances even for an untitled track, but not for one left out above; otherwise
    // later titles would land on the wrong track.
    add_title(plan, ":s:" + std::to_string(text_tracks++), stream.title);
  }
  // One option covers all subtitle tracks, and it is left out when none was mapped.
  if (text_tracks > 0) plan.codecs.insert(plan.codecs.end(), {"-c:s", "mov_text"});
  plan.codecs.insert(plan.codecs.end(),
                     {"-map_metadata", std::to_string(input), "-map_chapters", std::to_string(input)});
  if (!source.location.empty()) plan.codecs.insert(plan.codecs.end(), {"-metadata", "location=" + source.location});
  return plan;
}

}  // namespace kestrova::media
