#pragma once
// How a render reads and writes colours. The source's colours are taken from its tags, or, where
// it has none, from what its size implies (BT.709 for HD, BT.601 for SD), exactly as a player
// would. Frames travel between the tools as JPEG files, which hold BT.601 full-range colours, so
// the source is converted explicitly into that and back again, and the output carries tags that
// say truthfully what it holds. HDR sources are tone-mapped to SDR BT.709.

#include <string>
#include <vector>

#include "media/source_media.h"

namespace kestrova::media {

struct ColourPlan {
  std::string source_matrix;  // the scale filter's name for the source's matrix ("bt709", "smpte170m", ...)
  std::string source_range;   // "tv" or "pc"
  ColourTags source;          // the source's colours, resolved (HDR sources keep their own tags here)
  bool tone_map = false;      // PQ or HLG: tone-mapped to SDR BT.709
  ColourTags output;          // what the output holds and says: matrix, primaries, transfer, "tv"
  std::string output_matrix;  // the scale filter's name for the output's matrix
};

ColourPlan plan_colours(const PictureStream& picture);

// The colours a picture stream without tags has: BT.709 for HD sizes, BT.601 for SD.
bool is_high_definition(std::uint32_t width, std::uint32_t height);

// Filter from the decoded source to JPEG frames (BT.601, full range).
std::string source_to_frames_filter(const ColourPlan& plan);

// Filter from the decoded source straight to the output's colours (the preview's original clip).
std::string source_to_output_filter(const ColourPlan& plan);

// Filter from decoded JPEG frames to the output's colours.
std::string frames_to_output_filter(const ColourPlan& plan);

// The encoder's colour tags: -colorspace, -color_primaries, -color_trc, -color_range.
std::vector<std::string> output_colour_arguments(const ColourPlan& plan);

}  // namespace kestrova::media
