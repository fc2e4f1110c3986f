#pragma once
// How long what a finished file holds really is, read by ffprobe counting the packets: the number
// of pictures of its first picture stream, and the duration of its picture and of each sound
// stream. Used to trust nothing a render wrote before it replaces anything: a finished segment's
// piece, and the joined output before it takes its final name.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/result.h"

namespace kestrova::media {

struct MediaLengths {
  std::uint32_t pictures = 0;         // packets of the first picture stream
  std::optional<double> picture_seconds;
  std::vector<double> sound_seconds;  // per sound stream, in order
};

// The error is ffprobe's reason, or the system's text when it cannot run.
core::Result<MediaLengths> measure_media(const std::filesystem::path& file);

// Reads ffprobe's JSON report (-count_packets -show_entries stream=codec_type,nb_read_packets,duration).
core::Result<MediaLengths> media_lengths_from_report(const std::string& report);

}  // namespace kestrova::media
