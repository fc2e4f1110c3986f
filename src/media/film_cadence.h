#pragma once
// Film on NTSC tape: 23.976 film frames spread over 29.97 interlaced frames by 3:2 pulldown, so
// that two frames of every five repeat a field of the frame before. ffmpeg's field detector counts
// those repeated fields; a source whose moving parts show that cadence throughout is film, and
// gets its own frames back (field matching, then the repeated frame removed) instead of being
// deinterlaced frame by frame. Camcorder tapes, whose every field is a moment of its own, and
// material that mixes the two keep the deinterlacer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/source_media.h"

namespace kestrova::media {

// What the field detector counted over a stretch of the picture.
struct FieldCounts {
  std::uint32_t repeated_none = 0;  // frames that repeat no field of the frame before
  std::uint32_t repeated_top = 0;
  std::uint32_t repeated_bottom = 0;
  std::uint32_t interlaced = 0;   // frames that look interlaced over several frames (either field first)
  std::uint32_t progressive = 0;  // frames that look progressive over several frames

  std::uint32_t frames() const { return repeated_none + repeated_top + repeated_bottom; }
};

// The counts in the detector's report (its "Repeated Fields" and "Multi frame detection" lines),
// or none where the report has no such lines.
std::optional<FieldCounts> field_counts_from_report(std::string_view report);

// Whether stretches of one source show film's cadence: every stretch that moves as interlaced
// video does repeats about two fields in five, and at least one stretch moves. Stretches that look
// progressive (a still scene) say nothing either way.
bool shows_film_cadence(const std::vector<FieldCounts>& stretches);

// The rates film on tape comes at and is given back at.
inline constexpr double kTapeFilmRate = 30000.0 / 1001.0;
inline constexpr double kFilmRate = 24000.0 / 1001.0;

// Whether the source's picture is film on tape. The picture's rate must be NTSC's 29.97; the
// detector then looks at a few stretches spread over the video. A detector that cannot run or read
// the picture answers false: the picture is then deinterlaced as before.
bool is_film_on_tape(const std::string& ffmpeg, const std::string& path, const SourceMedia& source);

}  // namespace kestrova::media
