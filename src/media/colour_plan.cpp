#include "media/colour_plan.h"

#include <array>
#include <string_view>
#include <utility>

namespace kestrova::media {
namespace {

// Matrices the scale filter converts from and to: ffmpeg's tag name and the filter's name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kMatrices{{
    {"bt709", "bt709"},
    {"smpte170m", "smpte170m"},
    {"bt470bg", "bt470"},
    {"bt2020nc", "bt2020"},
    {"bt2020c", "bt2020"},
    {"smpte240m", "smpte240m"},
    {"fcc", "fcc"},
}};

constexpr std::array<std::string_view, 10> kPrimaries{"bt709", "bt470m", "bt470bg",  "smpte170m", "smpte240m",
                                                      "film",  "bt2020", "smpte428", "smpte431",  "smpte432"};

constexpr std::array<std::string_view, 9> kTransfers{"bt709",  "smpte170m",    "bt470m",    "bt470bg",  "smpte240m",
                                                     "linear", "iec61966-2-1", "bt2020-10", "bt2020-12"};

bool is_hdr_transfer(const std::string& transfer) { return transfer == "smpte2084" || transfer == "arib-std-b67"; }

std::string scale_matrix_name(const std::string& matrix) {
  for (const auto& [tag, name] : kMatrices) {
    if (tag == matrix) return std::string(name);
  }
  return {};
}

template <std::size_t N>
bool is_one_of(const std::string& value, const std::array<std::string_view, N>& known) {
  for (std::string_view name : known) {
    if (name == value) return true;
  }
  return false;
}

// The colours a source without tags has, by size: BT.709 for HD; BT.601 for SD, with the PAL or
// NTSC primaries that its line count implies.
ColourTags untagged_colours(const PictureStream& picture) {
  if (is_high_definition(upright_width(picture), upright_height(picture))) return {"bt709", "bt709", "bt709", "tv"};
  bool pal = upright_height(picture) == 576 || upright_height(picture) == 288;
  return {pal ? "bt470bg" : "smpte170m", pal ? "bt470bg" : "smpte170m", "smpte170m", "tv"};
}

// A source that names its matrix but not the rest belongs to that matrix's family.
ColourTags family_of(const std::string& matrix, const ColourTags& by_size) {
  if (matrix == "bt709") return {"bt709", "bt709", "bt709", "tv"};
  if (matrix == "bt2020nc" || matrix == "bt2020c") return {matrix, "bt2020", "bt709", "tv"};
  if (matrix == "bt470bg") return {"bt470bg", "bt470bg", "smpte170m", "tv"};
  if (matrix == "smpte170m") return {"smpte170m", "smpte170m", "smpte170m", "tv"};
  return by_size;
}

std::string source_range_of(const PictureStream& picture) {
  if (picture.colours.range == "pc" || picture.colours.range == "tv") return picture.colours.range;
  // JPEG-style pixel formats are full range even where the stream does not say so.
  return picture.pixel_format.starts_with("yuvj") ? "pc" : "tv";
}

ColourTags resolve_source(const PictureStream& picture) {
  const ColourTags& tags = picture.colours;
  bool matrix_known = !scale_matrix_name(tags.matrix).empty();
  ColourTags fallback = matrix_known ? family_of(tags.matrix, untagged_colours(picture)) : untagged_colours(picture);
  ColourTags resolved;
  resolved.matrix = matrix_known ? tags.matrix : fallback.matrix;
  resolved.primaries = is_one_of(tags.primaries, kPrimaries) ? tags.primaries : fallback.primaries;
  bool transfer_known = is_one_of(tags.transfer, kTransfers) || is_hdr_transfer(tags.transfer);
  resolved.transfer = transfer_known ? tags.transfer : fallback.transfer;
  resolved.range = source_range_of(picture);
  return resolved;
}

std::string convert(const std::string& in_matrix, const std::string& in_range, const std::string& out_matrix,
                    const std::string& out_range, const std::string& format) {
  return "scale=in_color_matrix=" + in_matrix + ":in_range=" + in_range + ":out_color_matrix=" + out_matrix +
         ":out_range=" + out_range + ",format=" + format;
}

// HDR to SDR BT.709 (limited range): to linear light, into BT.709 primaries, the highlights
// compressed with the Mobius curve (which leaves the picture's SDR range almost as it is, where a
// filmic curve dims everything), back to BT.709's transfer.
std::string tone_map_filter(const ColourTags& source) {
  return "zscale=transferin=" + source.transfer + ":matrixin=" + source.matrix + ":primariesin=" + source.primaries +
         ":rangein=" + source.range +
         ":transfer=linear:npl=100,format=gbrpf32le,zscale=primaries=bt709,tonemap=tonemap=mobius:desat=0,"
         "zscale=transfer=bt709:matrix=bt709:range=tv,format=yuv420p";
}

// The source's picture as the colour conversion takes it: tone-mapped first where needed.
std::string decoded_source_prefix(const ColourPlan& plan) {
  return plan.tone_map ? tone_map_filter(plan.source) + "," : std::string();
}

std::string decoded_matrix(const ColourPlan& plan) { return plan.tone_map ? "bt709" : plan.source_matrix; }
std::string decoded_range(const ColourPlan& plan) { return plan.tone_map ? "tv" : plan.source_range; }

}  // namespace

bool is_high_definition(std::uint32_t width, std::uint32_t height) { return width > 1024 || height > 576; }

ColourPlan plan_colours(const PictureStream& picture) {
  ColourPlan plan;
  plan.source = resolve_source(picture);
  plan.source_matrix = scale_matrix_name(plan.source.matrix);
  plan.source_range = plan.source.range;
  plan.tone_map = is_hdr_transfer(plan.source.transfer);
  plan.output = plan.tone_map ? ColourTags{"bt709", "bt709", "bt709", "tv"}
                              : ColourTags{plan.source.matrix, plan.source.primaries, plan.source.transfer, "tv"};
  plan.output_matrix = scale_matrix_name(plan.output.matrix);
  return plan;
}

std::string source_to_frames_filter(const ColourPlan& plan) {
  return decoded_source_prefix(plan) + convert(decoded_matrix(plan), decoded_range(plan), "bt601", "pc", "yuvj420p");
}

std::string source_to_output_filter(const ColourPlan& plan) {
  return decoded_source_prefix(plan) +
         convert(decoded_matrix(plan), decoded_range(plan), plan.output_matrix, "tv", "yuv420p");
}

std::string frames_to_output_filter(const ColourPlan& plan) {
  return convert("bt601", "pc", plan.output_matrix, "tv", "yuv420p");
}

std::vector<std::string> output_colour_arguments(const ColourPlan& plan) {
  return {"-colorspace", plan.output.matrix,   "-color_primaries", plan.output.primaries,
          "-color_trc",  plan.output.transfer, "-color_range",     plan.output.range};
}

}  // namespace kestrova::media
