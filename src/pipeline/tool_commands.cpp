/*
 * Builds the argument lists for each step of a render and starts nothing itself. Extraction writes
 * numbered JPEG frames into one folder, the interpolator or upscaler reads them and fills a
 * second, and encoding reads that second folder back. The steps are tied together by
 * plan.frame_pattern, so a change to the naming in one step has to be matched in the others.
 */
#include "pipeline/tool_commands.h"

#include <cmath>

#include "pipeline/number_text.h"
#include "pipeline/tool_argument.h"
#include "platform/platform.h"

namespace kestrova::pipeline {
namespace {

std::string crop_filter(FrameSize size) {
  // The offset 0:0 keeps the top left corner, so 1921 by 1081 loses its last column and last line.
  return "crop=" + std::to_string(size.width) + ":" + std::to_string(size.height) + ":0:0";
}

bool is_odd(FrameSize size) { return even_size(size) != size; }

// The source-sized picture the encoder gets, cut to an even size where a side is odd.
std::string with_even_crop(const std::string& filter, FrameSize size) {
  // Joining with a comma needs a filter that is not empty; plan_render sees to that by using
  // "null" when there is no deinterlacing, which gives "null,crop=1920:1080:0:0".
  return is_odd(size) ? filter + "," + crop_filter(even_size(size)) : filter;
}

// "-vf" of the restored picture: lanczos down to twice the source size for scale 2 (4x frames
// otherwise go through as they are), or an even crop of source-sized interpolated frames.
void append_restored_filter(Arguments& args, const RenderPlan& plan, std::uint32_t scale, FrameSize source_size) {
  // The upscaler always enlarges four times, so for scale 2 a 1920 wide source arrives as 7680 and
  // is reduced to 3840. Upscaled sizes are multiples of two already; only interpolated frames can
  // keep an odd side, which yuv420p cannot encode.
  if (scale == 2 && !plan.interpolating) {
    args.insert(args.end(), {"-vf", "scale=" + std::to_string(plan.scaled.width) + ":" +
                                        std::to_string(plan.scaled.height) + ":flags=lanczos"});
  } else if (plan.interpolating && is_odd(source_size)) {
    args.insert(args.end(), {"-vf", crop_filter(even_size(source_size))});
  }
}

std::string encoder() { return std::string(platform::h264_encoder()); }

}  // namespace

Arguments preview_segment_arguments(const std::string& source, double start_sec, const RenderPlan& plan,
                                    FrameSize source_size, const fs::path& clip) {
  // "-ss" and "-t" stand before "-i" and so apply to the input: ffmpeg seeks first and reads three
  // seconds from there. The extraction below uses the same values so that both clips cover the
  // same span.
  return {"-y", "-ss", format_two_decimals(start_sec), "-t", "3.0", "-i", media_path_argument(source),
          "-fps_mode", "passthrough", "-vf", with_even_crop(plan.filter, source_size), "-c:v", encoder(),
          "-tag:v", "avc1", "-b:v", "6M", "-pix_fmt", "yuv420p", "-an", clip.string()};
}

Arguments preview_extraction_arguments(const std::string& source, double start_sec, const RenderPlan& plan,
                                       const fs::path& in_folder) {
  // No even crop here, since JPEG frames may have odd sides; the cut is made when the restored
  // frames are encoded.
  return {"-y",         "-ss",       format_two_decimals(start_sec), "-t",  "3.0", "-i", media_path_argument(source),
          "-fps_mode",  "passthrough", "-vf", plan.filter, "-q:v", "1", (in_folder / plan.frame_pattern).string()};
}

Arguments full_extraction_arguments(const std::string& source, const RenderPlan& plan, const fs::path& in_folder) {
  return {"-y", "-i", media_path_argument(source), "-fps_mode", "passthrough", "-vf", plan.filter, "-q:v", "1",
          (in_folder / plan.frame_pattern).string()};
}

Arguments interpolator_arguments(const fs::path& in_folder, const fs::path& out_folder, std::uint32_t target_count,
                                 const fs::path& tool_directory) {
  // The "-f" pattern repeats the one plan_render sets for interpolation, and the encoder looks for
  // the output under that name. "-n" is the total number of frames to produce.
  return {"-i", in_folder.string(), "-o", out_folder.string(), "-n", std::to_string(target_count),
          "-m", (tool_directory / "models" / "rife-v4.6").string(), "-f", "%08d.jpg", "-j", "2:2:2"};
}

Arguments upscaler_arguments(const fs::path& in_folder, const fs::path& out_folder, const std::string& model,
                             const fs::path& tool_directory) {
  // Here "-n" names the model, unlike the interpolator's frame count. "-s" stays at 4 whatever
  // scale was requested.
  return {"-i", in_folder.string(), "-o", out_folder.string(), "-s", "4", "-m", (tool_directory / "models").string(),
          "-n", model, "-j", "2:2:2", "-f", "jpg"};
}

Arguments preview_encode_arguments(const RenderPlan& plan, std::uint32_t scale, FrameSize source_size,
                                   const fs::path& out_folder, const fs::path& clip) {
  // "-r" before "-i" sets the rate at which the images are read; after it, ffmpeg would read them
  // at its default rate and drop or repeat frames.
  Arguments args{"-y", "-r", frame_rate_argument(plan.effective_fps), "-i", (out_folder / plan.frame_pattern).string()};
  append_restored_filter(args, plan, scale, source_size);
  args.insert(args.end(), {"-c:v", encoder(), "-tag:v", "avc1", "-b:v", "12M", "-pix_fmt", "yuv420p", clip.string()});
  return args;
}

Arguments full_encode_arguments(const RenderPlan& plan, std::uint32_t scale, FrameSize source_size,
                                const fs::path& out_folder, const std::string& source, const std::string& output,
                                std::uint32_t frames) {
  // The order of the inputs fixes the "-map" numbers: 0 is the frames, 1 the source. The question
  // mark lets a source without sound through.
  Arguments args{"-y", "-r", frame_rate_argument(plan.effective_fps), "-i", (out_folder / plan.frame_pattern).string(),
                 "-i", media_path_argument(source), "-map", "0:v:0", "-map", "1:a?"};
  append_restored_filter(args, plan, scale, source_size);
  args.insert(args.end(), {"-c:v", encoder(), "-tag:v", "avc1", "-b:v", "16M", "-pix_fmt", "yuv420p", "-c:a", "copy"});
  // 3000 frames at 29.97 last about 100.1 seconds. Zero frames or a zero rate give no usable
  // length, and "-t" is then left out.
  double picture_seconds = frames / plan.effective_fps;
  if (std::isfinite(picture_seconds) && picture_seconds > 0.0) {
    args.insert(args.end(), {"-t", format_shortest(picture_seconds)});
  }
  args.push_back(media_path_argument(output));
  return args;
}

}  // namespace kestrova::pipeline
