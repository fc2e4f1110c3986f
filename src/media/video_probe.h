#pragma once
// Turns a video file into its VideoMetadata with one ffprobe run.

#include <optional>
#include <string>
#include <string_view>

#include "core/records.h"
#include "core/result.h"
#include "media/ffprobe_report.h"
#include "media/source_media.h"

namespace kestrova::media {

// The probe's errors. ffprobe could not be run at all (the operating system's reason follows);
// every other error means that the file is missing (its path follows) or that ffprobe could not
// read it.
inline constexpr const char* kFfprobeCouldNotRun = "Failed to run ffprobe: ";
inline constexpr const char* kFileDoesNotExist = "File does not exist: ";
inline constexpr const char* kFfprobeFailed = "ffprobe failed to analyze video";

// The record the page shows. Its width and height are the picture as a player shows it (upright,
// square pixels).
core::Result<core::VideoMetadata> probe_video_file(const std::string& path);

// The same probe with everything a render needs to know about the source.
core::Result<SourceMedia> probe_source_media(const std::string& path);

// "num/den" with both parts above 0, else the whole text as a number, else none.
std::optional<double> parse_frame_rate(const std::optional<std::string>& text);

// The metadata that a parsed report gives for a file (name, path and size already known), from its
// picture stream as read_stream_facts chose it (none: the defaults).
core::VideoMetadata metadata_from_report(const FFprobeOutput& report, const std::optional<PictureStream>& picture,
                                         core::VideoMetadata file_facts);

}  // namespace kestrova::media
