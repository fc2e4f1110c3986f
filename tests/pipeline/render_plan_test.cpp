/*
 * Checks how a render is planned and which argument lists the media tools would be started with.
 * Metadata and a request go into plan_render; the resulting plan supplies the rate, size, filter,
 * frame pattern and model to the functions that build the extraction, upscaling and encoding
 * arguments. Argument lists are mostly compared whole, because order matters: an option placed
 * before an input applies to that input. The remaining tests cover the arithmetic behind frame
 * counts and the text of frame rates.
 */
#include "pipeline/render_plan.h"

#include <gtest/gtest.h>

#include "pipeline/tool_commands.h"

namespace kestrova::pipeline {
namespace {

lib::VideoMetadata source(std::uint32_t width, std::uint32_t height, double fps, double duration = 10.0) {
  lib::VideoMetadata metadata;
  metadata.width = width;
  metadata.height = height;
  metadata.fps = fps;
  metadata.duration = duration;
  return metadata;
}

// Without a target the rate comes from the source, multiplied by the scale for the fps60 preset.
RenderRequest request(std::uint32_t scale, std::optional<std::string> preset, std::optional<double> target = {},
                      bool deinterlace = false) {
  RenderRequest r;
  // The space has to stay inside one list element, since no shell splits or quotes these
  // arguments.
  r.input_path = "/videos/home movie.mov";
  r.scale = scale;
  r.preset = std::move(preset);
  r.target_fps = target;
  r.deinterlace = deinterlace;
  return r;
}

struct PlanCase {
  lib::VideoMetadata metadata;
  RenderRequest request;
  RenderKind kind;
  bool interpolating;
  double rate;
  FrameSize scaled;
  std::string pattern;
  std::string model;
};

TEST(PlanRender, ResolvesRateSizePatternAndModel) {
  // A scale of 3 is planned as a doubling: 640x480 becomes 1280x960. With fps60 the scale
  // multiplies the rate and leaves the size alone, so 30 at scale 4 gives 120, but an explicit
  // target such as 59.94 wins. Presets are matched by case, so FPS60 upscales like a request
  // without a preset. A source rate of 0 falls back to 29.97.
  const std::vector<PlanCase> cases{
      {source(720, 480, 29.97), request(2, "vhs"), RenderKind::Full, false, 29.97, {1440, 960}, "frame_%06d.jpg",
       "realesr-general-x4v3"},
      {source(720, 480, 25), request(4, std::nullopt), RenderKind::Preview, false, 25, {2880, 1920}, "frame_%04d.jpg",
       "realesr-general-x4v3"},
      {source(640, 480, 0), request(2, "lowres"), RenderKind::Full, false, 29.97, {1280, 960}, "frame_%06d.jpg",
       "realesrgan-x4plus"},
      {source(640, 480, 24), request(3, "anime"), RenderKind::Preview, false, 24, {1280, 960}, "frame_%04d.jpg",
       "realesr-animevideov3"},
      {source(640, 480, 30), request(4, "fps60"), RenderKind::Full, true, 120, {640, 480}, "%08d.jpg", ""},
      {source(640, 480, 30), request(2, "fps60"), RenderKind::Preview, true, 60, {640, 480}, "%08d.jpg", ""},
      {source(640, 480, 29.97), request(4, "fps60", 59.94), RenderKind::Full, true, 59.94, {640, 480}, "%08d.jpg", ""},
      {source(640, 480, 30), request(2, "FPS60"), RenderKind::Full, false, 30, {1280, 960}, "frame_%06d.jpg",
       "realesr-general-x4v3"},
  };
  for (const auto& c : cases) {
    RenderPlan plan = plan_render(c.metadata, c.request, c.kind);
    std::string label = c.request.preset.value_or("(none)") + " x" + std::to_string(c.request.scale);
    EXPECT_EQ(plan.interpolating, c.interpolating) << label;
    EXPECT_DOUBLE_EQ(plan.effective_fps, c.rate) << label;
    EXPECT_EQ(plan.scaled, c.scaled) << label;
    EXPECT_EQ(plan.frame_pattern, c.pattern) << label;
    EXPECT_EQ(plan.model, c.model) << label;
    // null passes frames through unchanged, so -vf can be written even when nothing has to be
    // filtered.
    EXPECT_EQ(plan.filter, "null") << label;
  }
}

TEST(PlanRender, DeinterlaceSelectsTheBwdifFilter) {
  // send_frame gives one output frame per input frame, so the frame count and rate stay valid
  // after deinterlacing.
  RenderPlan plan = plan_render(source(720, 480, 29.97), request(2, "vhs", {}, true), RenderKind::Full);
  EXPECT_EQ(plan.filter, "bwdif=mode=send_frame:deint=interlaced");
}

struct CountCase {
  double rate, source_fps;
  std::uint32_t extracted, expected;
};

TEST(InterpolationTargetCount, DoublingRatioRoundingAndFloor) {
  // The count is extracted * rate / source_fps, rounded: 10 * 120 / 25 = 48, and 181 * 60 / 23.976
  // = 452.95 gives 453. It is at least one more than was extracted, so equal rates turn 10 into
  // 11. A source rate of 0 or less gives no usable ratio and counts as doubling, 10 to 20.
  const std::vector<CountCase> cases{
      {60, 30, 90, 180},       {59.94, 29.97, 90, 180},  {120, 30, 90, 360},  {120, 25, 10, 48},
      {60, 59.94, 100, 101},   {30, 30, 10, 11},         {60, 0, 10, 20},     {60, -5, 10, 20},
      {60, 23.976023976023978, 181, 453},                {0, 30, 10, 11},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(interpolation_target_count(c.rate, c.source_fps, c.extracted), c.expected)
        << c.rate << " from " << c.source_fps << " x" << c.extracted;
  }
}

TEST(FrameRateArgument, TwoDecimalsWhenExactOtherwiseTheShortestExactText) {
  // Two decimals are enough when they read back as the same double. 30000/1001 would be shortened
  // to 29.97, a different rate, so it keeps the digits that restore its exact value.
  EXPECT_EQ(frame_rate_argument(60.0), "60.00");
  EXPECT_EQ(frame_rate_argument(120.0), "120.00");
  EXPECT_EQ(frame_rate_argument(29.97), "29.97");
  EXPECT_EQ(frame_rate_argument(59.94), "59.94");
  EXPECT_EQ(frame_rate_argument(25.0), "25.00");
  EXPECT_EQ(frame_rate_argument(30000.0 / 1001.0), "29.97002997002997");
  EXPECT_EQ(frame_rate_argument(24000.0 / 1001.0), "23.976023976023978");
}

TEST(EstimatedFrameCount, AtLeastOneAndCutTowardsZero) {
  // 29.97 * 10 = 299.7 is cut to 299. A zero rate or negative duration is raised to 1.
  EXPECT_EQ(estimated_frame_count(source(1, 1, 29.97, 10.0)), 299u);
  EXPECT_EQ(estimated_frame_count(source(1, 1, 0.0, 10.0)), 1u);
  EXPECT_EQ(estimated_frame_count(source(1, 1, 30.0, -1.0)), 1u);
}

TEST(ToolCommands, FullRenderVhsScale2) {
  auto metadata = source(720, 480, 29.97);
  auto req = request(2, "vhs", {}, true);
  RenderPlan plan = plan_render(metadata, req, RenderKind::Full);
  EXPECT_EQ(full_extraction_arguments(req.input_path, plan, "/w/in"),
            (Arguments{"-y", "-i", "/videos/home movie.mov", "-fps_mode", "passthrough", "-vf",
                       "bwdif=mode=send_frame:deint=interlaced", "-q:v", "1", "/w/in/frame_%06d.jpg"}));
  // The upscaler is asked for 4 although the request says 2; the encoder then scales the images to
  // 1440x960.
  EXPECT_EQ(upscaler_arguments("/w/in", "/w/out", plan.model, "/tools"),
            (Arguments{"-i", "/w/in", "-o", "/w/out", "-s", "4", "-m", "/tools/models", "-n", "realesr-general-x4v3",
                       "-j", "2:2:2", "-f", "jpg"}));
  // Images carry no timing, so -r before the first input supplies it, and 300 / 29.97 gives the
  // length. Sound is copied from the original as second input; the question mark in 1:a? accepts a
  // source without sound.
  EXPECT_EQ(full_encode_arguments(plan, 2, {720, 480}, "/w/out", req.input_path, "/x/out.mp4", 300),
            (Arguments{"-y", "-r", "29.97", "-i", "/w/out/frame_%06d.jpg", "-i", "/videos/home movie.mov", "-map",
                       "0:v:0", "-map", "1:a?", "-vf", "scale=1440:960:flags=lanczos", "-c:v", "libx264", "-tag:v",
                       "avc1", "-b:v", "16M", "-pix_fmt", "yuv420p", "-c:a", "copy", "-t", "10.01001001001001",
                       "/x/out.mp4"}));
}

TEST(ToolCommands, FullRenderMotionSmoothingOfAnOddSizedSource) {
  auto metadata = source(721, 405, 30);
  auto req = request(4, "fps60");
  RenderPlan plan = plan_render(metadata, req, RenderKind::Full);
  EXPECT_EQ(interpolator_arguments("/w/in", "/w/out", 400, "/tools"),
            (Arguments{"-i", "/w/in", "-o", "/w/out", "-n", "400", "-m", "/tools/models/rife-v4.6", "-f", "%08d.jpg",
                       "-j", "2:2:2"}));
  // yuv420p needs even sides, so 721x405 is cropped to 720x404 from the top left corner. The
  // output name begins with a dash and gets ./ so that it is not read as an option. 240 frames at
  // 120 last 2 seconds.
  EXPECT_EQ(full_encode_arguments(plan, 4, {721, 405}, "/w/out", "clip.mp4", "-out.mp4", 240),
            (Arguments{"-y", "-r", "120.00", "-i", "/w/out/%08d.jpg", "-i", "clip.mp4", "-map", "0:v:0", "-map",
                       "1:a?", "-vf", "crop=720:404:0:0", "-c:v", "libx264", "-tag:v", "avc1", "-b:v", "16M",
                       "-pix_fmt", "yuv420p", "-c:a", "copy", "-t", "2", "./-out.mp4"}));
}

TEST(ToolCommands, PreviewCommandLines) {
  auto metadata = source(720, 480, 30);
  auto req = request(2, std::nullopt);
  RenderPlan plan = plan_render(metadata, req, RenderKind::Preview);
  // The seek and length stand before -i, so they limit what is read from the source. 12.345 is
  // written as 12.35, and -an leaves the sound out.
  EXPECT_EQ(preview_segment_arguments("-odd name.mp4", 12.345, plan, {720, 480}, "/w/original_3s.mp4"),
            (Arguments{"-y", "-ss", "12.35", "-t", "3.0", "-i", "./-odd name.mp4", "-fps_mode", "passthrough", "-vf",
                       "null", "-c:v", "libx264", "-tag:v", "avc1", "-b:v", "6M", "-pix_fmt", "yuv420p", "-an",
                       "/w/original_3s.mp4"}));
  EXPECT_EQ(preview_extraction_arguments("a.mp4", 5.0, plan, "/w/in"),
            (Arguments{"-y", "-ss", "5.00", "-t", "3.0", "-i", "a.mp4", "-fps_mode", "passthrough", "-vf", "null",
                       "-q:v", "1", "/w/in/frame_%04d.jpg"}));
  EXPECT_EQ(preview_encode_arguments(plan, 2, {720, 480}, "/w/out", "/w/enhanced_3s.mp4"),
            (Arguments{"-y", "-r", "30.00", "-i", "/w/out/frame_%04d.jpg", "-vf", "scale=1440:960:flags=lanczos",
                       "-c:v", "libx264", "-tag:v", "avc1", "-b:v", "12M", "-pix_fmt", "yuv420p",
                       "/w/enhanced_3s.mp4"}));
  RenderPlan four = plan_render(metadata, request(4, "anime"), RenderKind::Preview);
  auto encode = preview_encode_arguments(four, 4, {720, 480}, "/w/out", "/w/enhanced_3s.mp4");
  // At scale 4 the upscaled images already have the planned size with even sides, so no filter is
  // written.
  EXPECT_EQ(std::find(encode.begin(), encode.end(), "-vf"), encode.end());
}

TEST(ToolCommands, OddSourceSegmentIsCutToAnEvenSize) {
  RenderPlan plan = plan_render(source(720, 405, 30), request(2, "vhs", {}, true), RenderKind::Preview);
  auto args = preview_segment_arguments("a.mp4", 0, plan, {720, 405}, "/w/o.mp4");
  auto filter = std::find(args.begin(), args.end(), "-vf");
  ASSERT_NE(filter, args.end());
  // Deinterlacing comes before the crop, so it works on the source's own lines; 405 rows then
  // become 404.
  EXPECT_EQ(*(filter + 1), "bwdif=mode=send_frame:deint=interlaced,crop=720:404:0:0");
}

TEST(ToolCommands, ProtocolLikeRelativeSourcesAreWrittenAsFiles) {
  RenderPlan plan = plan_render(source(64, 48, 30), request(2, "vhs"), RenderKind::Full);
  auto args = full_extraction_arguments("concat:a.mp4|b.mp4", plan, "/w/in");
  // Text before a colon would be taken as a protocol name, here concat. The ./ makes it a plain
  // path, while an absolute path already starts with a slash. Index 2 is the input, after -y and
  // -i.
  EXPECT_EQ(args[2], "./concat:a.mp4|b.mp4");
  EXPECT_EQ(full_extraction_arguments("/abs/-x:y.mp4", plan, "/w/in")[2], "/abs/-x:y.mp4");
}

}  // namespace
}  // namespace kestrova::pipeline
