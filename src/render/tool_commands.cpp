#include "render/tool_commands.h"

#include <cmath>

#include "core/number_text.h"
#include "media/tool_argument.h"
#include "platform/platform.h"

namespace kestrova::render {
namespace {

// Every ffmpeg run starts with these: it never reads standard input (a tool reading the terminal
// from its own process group is stopped by it), and it prints nothing but errors.
const Arguments kQuietFfmpeg{"-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-y"};

Arguments ffmpeg_arguments(std::initializer_list<std::string> rest) {
  Arguments args = kQuietFfmpeg;
  args.insert(args.end(), rest);
  return args;
}

void append(Arguments& args, const Arguments& more) { args.insert(args.end(), more.begin(), more.end()); }

std::string crop_filter(FrameSize size) {
  return "crop=" + std::to_string(size.width) + ":" + std::to_string(size.height) + ":0:0";
}

bool is_odd(FrameSize size) { return even_size(size) != size; }

std::string sar_filter(const RenderPlan& plan) {
  return "setsar=" + std::to_string(plan.sample_aspect.num) + "/" + std::to_string(plan.sample_aspect.den);
}

// Filters joined into one chain; "null" where there are none.
std::string chain(std::initializer_list<std::string> filters) {
  std::string joined;
  for (const auto& filter : filters) {
    if (filter.empty() || filter == "null") continue;
    if (!joined.empty()) joined += ",";
    joined += filter;
  }
  return joined.empty() ? "null" : joined;
}

std::string rate_filter(const RenderPlan& plan) {
  if (plan.film) return {};  // the film filter takes the frames at the film's rate itself
  return plan.extraction_rate ? "fps=" + frame_rate_argument(*plan.extraction_rate) : std::string();
}

// The restored picture's size: lanczos down to twice the source size for scale 2 (4x frames
// otherwise go through as they are), or an even crop of source-sized interpolated frames.
std::string restored_size_filter(const RenderPlan& plan, std::uint32_t scale) {
  if (scale == 2 && !plan.interpolating) {
    return "scale=" + std::to_string(plan.scaled.width) + ":" + std::to_string(plan.scaled.height) + ":flags=lanczos";
  }
  if (plan.interpolating && is_odd(plan.source)) return crop_filter(even_size(plan.source));
  return {};
}

std::string restored_filter(const RenderPlan& plan, std::uint32_t scale) {
  return chain({restored_size_filter(plan, scale), media::frames_to_output_filter(plan.colours), sar_filter(plan)});
}

Arguments h264_arguments(const RenderPlan& plan, const char* bitrate) {
  Arguments args{"-c:v",   std::string(platform::h264_encoder()), "-tag:v", "avc1", "-b:v", bitrate, "-pix_fmt",
                 "yuv420p"};
  append(args, media::output_colour_arguments(plan.colours));
  return args;
}

std::string picture_map(const RenderPlan& plan) { return "0:" + std::to_string(plan.picture_stream); }

}  // namespace

PreviewCut preview_cut(double start_sec, double lead) {
  double start = std::round(std::max(start_sec, 0.0) * 100.0) / 100.0;
  double from = std::round(std::max(start - lead, 0.0) * 100.0) / 100.0;
  return PreviewCut{from, std::round((start - from) * 100.0) / 100.0};
}

namespace {

// Opens the source at the cut: "-ss FROM -i SOURCE -ss SKIP -t 3.0" (the second seek decodes).
void append_cut_input(Arguments& args, const std::string& source, const PreviewCut& cut) {
  append(args, {"-ss", core::format_two_decimals(cut.from), "-i", media::media_path_argument(source), "-ss",
                core::format_two_decimals(cut.skip), "-t", "3.0"});
}

}  // namespace

Arguments preview_segment_arguments(const std::string& source, const PreviewCut& cut, const RenderPlan& plan,
                                    const fs::path& clip) {
  std::string even_crop = is_odd(plan.source) ? crop_filter(even_size(plan.source)) : std::string();
  Arguments args = kQuietFfmpeg;
  append_cut_input(args, source, cut);
  append(args, {"-map", picture_map(plan), "-fps_mode", "passthrough", "-vf",
                chain({plan.filter, rate_filter(plan), media::source_to_output_filter(plan.colours), even_crop,
                       sar_filter(plan)})});
  append(args, h264_arguments(plan, "6M"));
  append(args, {"-an", media::media_path_argument(clip.string())});
  return args;
}

Arguments frame_extraction_arguments(const std::string& source, const RenderPlan& plan, std::uint32_t first_frame,
                                     std::optional<PreviewCut> cut) {
  Arguments args = kQuietFfmpeg;
  if (cut) {
    append_cut_input(args, source, *cut);
  } else {
    append(args, {"-i", media::media_path_argument(source)});
  }
  // A render that goes on from a later frame decodes and filters everything before it as before,
  // so that the frames come out exactly as in one run, and writes only the frames it needs.
  std::string skip = first_frame > 0 ? "select=gte(n\\," + std::to_string(first_frame) + ")" : std::string();
  append(args, {"-map", picture_map(plan), "-fps_mode", "passthrough", "-vf",
                chain({plan.filter, rate_filter(plan), skip, media::source_to_frames_filter(plan.colours)}), "-c:v",
                "mjpeg", "-q:v", "1", "-f", "image2pipe", "pipe:1"});
  return args;
}

Arguments interpolator_arguments(const fs::path& in_folder, const fs::path& out_folder, std::uint32_t target_count,
                                 const fs::path& tool_directory) {
  return {"-i", in_folder.string(),
          "-o", out_folder.string(),
          "-n", std::to_string(target_count),
          "-m", (tool_directory / "models" / "rife-v4.6").string(),
          "-f", "%08d.jpg",
          "-j", "2:2:2"};
}

Arguments upscaler_arguments(const fs::path& in_folder, const fs::path& out_folder, const std::string& model,
                             const fs::path& tool_directory) {
  return {"-i", in_folder.string(),
          "-o", out_folder.string(),
          "-s", "4",
          "-m", (tool_directory / "models").string(),
          "-n", model,
          "-j", "2:2:2",
          "-f", "jpg"};
}

Arguments piece_encode_arguments(const RenderPlan& plan, std::uint32_t scale, double encode_fps, const fs::path& frames,
                                 std::uint32_t first_number, std::uint32_t outputs, const char* bitrate,
                                 const fs::path& piece) {
  Arguments args =
      ffmpeg_arguments({"-r", frame_rate_argument(encode_fps), "-start_number", std::to_string(first_number), "-i",
                        frames.string(), "-frames:v", std::to_string(outputs), "-vf", restored_filter(plan, scale)});
  append(args, h264_arguments(plan, bitrate));
  // At these bitrates x264's faster presets look the same and cost a third of "medium": the
  // encoder then stays a small share of the runner's time while both run at once.
  if (std::string_view(platform::h264_encoder()) == "libx264") append(args, {"-preset", "veryfast"});
  append(args, {"-an", "-f", "mp4", media::media_path_argument(piece.string())});
  return args;
}

Arguments assembly_arguments(const RenderPlan& plan, const media::StreamPlan& streams, const fs::path& piece_list,
                             const std::string& source, const fs::path& output, double picture_end) {
  Arguments args = kQuietFfmpeg;
  // A picture that starts after the sound (common in VOB and TS captures) starts after it here too.
  if (plan.picture_delay > 0.0) append(args, {"-itsoffset", core::format_shortest(plan.picture_delay)});
  append(args, {"-f", "concat", "-safe", "0", "-i", piece_list.string(), "-i", media::media_path_argument(source),
                "-map", "0:v:0"});
  append(args, streams.maps);
  append(args, {"-c:v", "copy"});
  append(args, streams.codecs);
  if (std::isfinite(picture_end) && picture_end > 0.0) append(args, {"-t", core::format_shortest(picture_end)});
  append(args, {"-f", "mp4", media::media_path_argument(output.string())});
  return args;
}

std::string piece_list_text(const std::vector<std::pair<fs::path, double>>& pieces) {
  std::string text = "ffconcat version 1.0\n";
  for (const auto& [file, seconds] : pieces) {
    std::string quoted;
    for (char c : file.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    text += "file '" + quoted + "'\nduration " + core::format_shortest(seconds) + "\n";
  }
  return text;
}

}  // namespace kestrova::render
