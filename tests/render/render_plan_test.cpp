/*
 * Checks how a source's facts and a render's settings become a plan, and how that plan becomes
 * argument lists for ffmpeg and the AI runners. `source` and `request` build the two inputs in
 * memory, `plan_render` joins them, and the command builders read the plan, so an error in
 * planning can show in the command tests too. Many lists are compared whole and in order, because
 * ffmpeg applies an option to the file named after it. No tool is started and the paths need not
 * exist.
 */
#include "render/render_plan.h"

#include <gtest/gtest.h>

#include "render/tool_commands.h"

namespace kestrova::render {
namespace {

// A source with even frames: base and average rate are the same, and the picture is upright. Tests
// for uneven, turned or late pictures change single fields afterwards.
media::SourceMedia source(std::uint32_t width, std::uint32_t height, double fps, double duration = 10.0) {
  media::SourceMedia media;
  media.metadata.width = width;
  media.metadata.height = height;
  media.metadata.fps = fps;
  media.metadata.duration = duration;
  media::PictureStream picture;
  picture.width = width;
  picture.height = height;
  picture.base_rate = fps;
  picture.average_rate = fps;
  media.picture = picture;
  return media;
}

// Builds the job through the same functions as a real render. `value()` needs settings that these
// accept, so refused settings cannot be tested through this helper.
RenderJob request(std::uint32_t scale, std::optional<std::string> preset, std::optional<double> target = {},
                  bool deinterlace = false, RenderKind kind = RenderKind::Full) {
  RenderSettings settings;
  settings.scale = scale;
  settings.preset = std::move(preset);
  settings.target_fps = target;
  settings.deinterlace = deinterlace;
  auto job = kind == RenderKind::Full ? make_full_render_job("/videos/home movie.mov", "", settings)
                                      : make_preview_job("/videos/home movie.mov", 0.0, settings);
  return job.value();
}

struct PlanCase {
  media::SourceMedia media;
  RenderJob request;
  bool interpolating;
  double rate;
  FrameSize scaled;
  std::string model;
};

// Smoothing puts the scale into the rate: 30 fps at 4 becomes 120 and the size stays, unless a
// target such as 59.94 is given. Upscaling puts it into the size, where 3 counts as 2: 640x480
// becomes 1280x960. A source without a rate is planned at 29.97, and "FPS60" in capitals is no
// smoothing preset, so it gets the general model.
TEST(PlanRender, ResolvesRateSizePatternAndModel) {
  const std::vector<PlanCase> cases{
      {source(720, 480, 29.97), request(2, "vhs"), false, 29.97, {1440, 960}, "realesr-general-x4v3"},
      {source(720, 480, 25), request(4, std::nullopt), false, 25, {2880, 1920}, "realesr-general-x4v3"},
      {source(640, 480, 0), request(2, "lowres"), false, 29.97, {1280, 960}, "realesrgan-x4plus"},
      {source(640, 480, 24), request(3, "anime"), false, 24, {1280, 960}, "realesr-animevideov3"},
      {source(640, 480, 30), request(4, "fps60"), true, 120, {640, 480}, ""},
      {source(640, 480, 30), request(2, "fps60"), true, 60, {640, 480}, ""},
      {source(640, 480, 29.97), request(4, "fps60", 59.94), true, 59.94, {640, 480}, ""},
      {source(640, 480, 30), request(2, "FPS60"), false, 30, {1280, 960}, "realesr-general-x4v3"},
  };
  for (const auto& c : cases) {
    RenderPlan plan = plan_render(c.media, c.request);
    std::string label = c.request.preset_name.value_or("(none)") + " x" + std::to_string(c.request.scale);
    EXPECT_EQ(plan.interpolating, c.interpolating) << label;
    EXPECT_DOUBLE_EQ(plan.effective_fps, c.rate) << label;
    EXPECT_EQ(plan.scaled, c.scaled) << label;
    EXPECT_EQ(plan.model, c.model) << label;
    EXPECT_EQ(plan.filter, "null") << label;
    // Frames are taken at the source's constant rate, or at a smoothing target below it; a source
    // that names no rate keeps its frames as they come.
    if (c.media.metadata.fps > 0.0) {
      EXPECT_EQ(plan.extraction_rate, std::min(c.media.metadata.fps, plan.effective_fps)) << label;
    } else {
      EXPECT_FALSE(plan.extraction_rate) << label;
    }
  }
}

// `send_frame` gives one picture for each frame and not one for each field, so the planned rate
// still holds. `deint=interlaced` leaves frames alone that are not marked as interlaced.
TEST(PlanRender, DeinterlaceSelectsTheBwdifFilter) {
  RenderPlan plan = plan_render(source(720, 480, 29.97), request(2, "vhs", {}, true));
  EXPECT_EQ(plan.filter, "bwdif=mode=send_frame:deint=interlaced");
}

TEST(PlanRender, SizesFollowTheUprightPictureAndKeepThePixelShape) {
  auto portrait = source(1920, 1080, 30);
  // A quarter turn swaps the sides: the stored 1920x1080 is planned as 1080x1920, and the scale is
  // applied to that.
  portrait.picture->rotation = 270;
  RenderPlan turned = plan_render(portrait, request(2, "vhs"));
  EXPECT_EQ(turned.source, (FrameSize{1080, 1920}));
  EXPECT_EQ(turned.scaled, (FrameSize{2160, 3840}));

  auto dv = source(720, 480, 29.97);
  // The pixel shape does not change the scaled size; it travels beside it. Only the displayed
  // width takes it in: 1440 × 10/11 is 1309.09, so 1309.
  dv.picture->sample_aspect = media::Ratio{10, 11};
  RenderPlan narrow = plan_render(dv, request(2, "vhs"));
  EXPECT_EQ(narrow.scaled, (FrameSize{1440, 960}));
  EXPECT_EQ(narrow.sample_aspect, (media::Ratio{10, 11}));
  EXPECT_EQ(displayed_size(narrow, narrow.scaled), (FrameSize{1309, 960}));  // 15:11, as the source shows
}

struct RateCase {
  const char* label;
  double base_rate, average_rate;
  std::optional<std::string> preset;
  std::optional<double> target;
  std::optional<double> extraction_rate;
  double frames_rate;
};

// Frames are always taken at a constant rate, so that held or dropped frames of a capture are
// repeated: the source's own rate, its average where its frames are uneven, a smoothing target
// below it.
TEST(PlanRender, ConstantRateFromTheSourcesRateItsAverageOrALowerSmoothingTarget) {
  // How far the two rates lie apart decides. 30000/1001 and 29.97 differ by about 0.00003, which
  // passes for rounding, so the base rate is used; 30 and 29.87 differ by 0.13, so the average is.
  // A smoothing target lowers the rate but does not raise it: 59.94 stays 59.94 on the way to 60.
  const std::vector<RateCase> cases{
      {"even frames at their own rate", 25, 25, "vhs", {}, 25, 25},
      {"NTSC's exact rate rather than the average's rounding", 30000.0 / 1001, 29.97, "vhs", {}, 30000.0 / 1001,
       30000.0 / 1001},
      {"a phone's uneven frames", 30, 29.87, "vhs", {}, 29.87, 29.87},
      {"uneven frames before smoothing", 30, 29.87, "fps60", 60.0, 29.87, 29.87},
      {"smoothing a 120 fps source to 60", 120, 120, "fps60", 60.0, 60.0, 60.0},
      {"smoothing 60 fps to 59.94", 60, 60, "fps60", 59.94, 59.94, 59.94},
      {"smoothing 59.94 fps to 60", 59.94, 59.94, "fps60", 60.0, 59.94, 59.94},
  };
  for (const auto& c : cases) {
    // The average goes in as the common rate first and the base rate is replaced after it, which
    // makes the two differ.
    auto media = source(64, 48, c.average_rate);
    media.picture->base_rate = c.base_rate;
    RenderPlan plan = plan_render(media, request(2, c.preset, c.target));
    EXPECT_EQ(plan.extraction_rate, c.extraction_rate) << c.label;
    EXPECT_DOUBLE_EQ(plan.frames_rate, c.frames_rate) << c.label;
  }
}

TEST(PlanRender, PictureDelayIsWhereThePictureStartsOnTheFilesTimeline) {
  auto media = source(64, 48, 25);
  EXPECT_EQ(plan_render(media, request(2, "vhs")).picture_delay, 0.0);
  media.container_start = 1.4;
  media.picture->start_time = 1.9;
  // The delay is the picture's start less the container's: 1.9 - 1.4. Neither number is exact in
  // binary, hence the tolerance.
  EXPECT_NEAR(plan_render(media, request(2, "vhs")).picture_delay, 0.5, 1e-9);
  media.picture->start_time = 1.4;
  EXPECT_EQ(plan_render(media, request(2, "vhs")).picture_delay, 0.0);
}

// No target at all is valid, and 240 itself is still allowed. NaN needs its own case: every
// ordered comparison with it is false, so a check that only looks for rates that are too low or
// too high would let it pass.
TEST(CheckTargetFps, AcceptsUsableRatesOnly) {
  for (std::optional<double> usable : {std::optional<double>(), std::optional<double>(60.0), std::optional<double>(0.5),
                                       std::optional<double>(240.0)}) {
    EXPECT_TRUE(check_target_fps(usable).ok());
  }
  for (double bad :
       {0.0, -60.0, 240.5, 1e9, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    auto checked = check_target_fps(bad);
    ASSERT_FALSE(checked.ok()) << bad;
    EXPECT_TRUE(checked.error().starts_with("Invalid target frame rate ")) << checked.error();
    EXPECT_TRUE(checked.error().ends_with("choose a rate above 0 and at most 240 frames per second"));
  }
}

struct CountCase {
  double rate, source_fps;
  std::uint32_t extracted, expected;
};

// The count is the extracted frames times the ratio of the rates: 10 × 120/25 is 48, and 181 ×
// 60/23.976 is 452.95, so 453. A source rate of zero or below counts as doubling, 10 to 20. The
// result is at least one more than was extracted, which is why 30 to 30 gives 11.
TEST(InterpolationTargetCount, DoublingRatioRoundingAndFloor) {
  const std::vector<CountCase> cases{
      {60, 30, 90, 180}, {59.94, 29.97, 90, 180}, {120, 30, 90, 360},
      {120, 25, 10, 48}, {60, 59.94, 100, 101},   {30, 30, 10, 11},
      {60, 0, 10, 20},   {60, -5, 10, 20},        {60, 23.976023976023978, 181, 453},
      {0, 30, 10, 11},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(interpolation_target_count(c.rate, c.source_fps, c.extracted), c.expected)
        << c.rate << " from " << c.source_fps << " x" << c.extracted;
  }
}

// 29.97 and 30000/1001 look the same with two decimals but are different rates. The second keeps
// enough digits to be read back as the same double.
TEST(FrameRateArgument, TwoDecimalsWhenExactOtherwiseTheShortestExactText) {
  EXPECT_EQ(frame_rate_argument(60.0), "60.00");
  EXPECT_EQ(frame_rate_argument(120.0), "120.00");
  EXPECT_EQ(frame_rate_argument(29.97), "29.97");
  EXPECT_EQ(frame_rate_argument(59.94), "59.94");
  EXPECT_EQ(frame_rate_argument(25.0), "25.00");
  EXPECT_EQ(frame_rate_argument(30000.0 / 1001.0), "29.97002997002997");
  EXPECT_EQ(frame_rate_argument(24000.0 / 1001.0), "23.976023976023978");
}

// 29.97 × 10 is 299.7, cut to 299. An unknown rate or a negative duration gives 1, so the estimate
// is not zero.
TEST(EstimatedFrameCount, AtLeastOneAndCutTowardsZero) {
  EXPECT_EQ(estimated_frame_count(source(1, 1, 29.97, 10.0).metadata), 299u);
  EXPECT_EQ(estimated_frame_count(source(1, 1, 0.0, 10.0).metadata), 1u);
  EXPECT_EQ(estimated_frame_count(source(1, 1, 30.0, -1.0).metadata), 1u);
}

// -nostdin keeps ffmpeg from reading the terminal, and -y is then needed because nobody could
// answer its question about overwriting. The others silence all but errors.
const Arguments kQuiet{"-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-y"};

Arguments quiet(Arguments rest) {
  Arguments args = kQuiet;
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

// SD without colour tags is BT.601: the frames' BT.601 full range is converted to limited range.
const std::string kSdFramesFilter =
    "scale=in_color_matrix=smpte170m:in_range=tv:out_color_matrix=bt601:out_range=pc,format=yuvj420p";
const std::string kSdOutputFilter =
    "scale=in_color_matrix=bt601:in_range=pc:out_color_matrix=smpte170m:out_range=tv,format=yuv420p";
// These options only label the stream; the scale filter above does the conversion. Both have to
// name the same colours, or players would show the picture wrongly.
const Arguments kSdTags{"-colorspace", "smpte170m", "-color_primaries", "smpte170m",
                        "-color_trc",  "smpte170m", "-color_range",     "tv"};

// The encoder options that pieces and preview clips have in common; the bitrate differs, 16M for a
// piece and 6M for a preview.
Arguments h264(const char* bitrate, const Arguments& tags) {
  Arguments args{"-c:v", "libx264", "-tag:v", "avc1", "-b:v", bitrate, "-pix_fmt", "yuv420p"};
  args.insert(args.end(), tags.begin(), tags.end());
  return args;
}

Arguments concat(std::initializer_list<Arguments> parts) {
  Arguments all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(ToolCommands, FrameExtractionFromTheStartAndFromALaterFrame) {
  auto media = source(720, 480, 29.97);
  // A picture that is not the file's first stream: it must be chosen as 0:1, by its index in the
  // whole file.
  media.picture->index = 1;
  auto req = request(2, "vhs", {}, true);
  RenderPlan plan = plan_render(media, req);
  // The order of the filters matters. Deinterlacing needs the fields as stored, so it comes before
  // the rate and the colours change. `select` comes after `fps`, so its n counts frames at the
  // constant rate; its comma is escaped because a bare one would end the filter.
  EXPECT_EQ(frame_extraction_arguments(req.source, plan, 0, std::nullopt),
            quiet({"-i", "/videos/home movie.mov", "-map", "0:1", "-fps_mode", "passthrough", "-vf",
                   "bwdif=mode=send_frame:deint=interlaced,fps=29.97," + kSdFramesFilter, "-c:v", "mjpeg", "-q:v", "1", "-f",
                   "image2pipe", "pipe:1"}));
  // A resumed render decodes and filters from the start, and writes frames from 400 on.
  EXPECT_EQ(frame_extraction_arguments(req.source, plan, 400, std::nullopt),
            quiet({"-i", "/videos/home movie.mov", "-map", "0:1", "-fps_mode", "passthrough", "-vf",
                   "bwdif=mode=send_frame:deint=interlaced,fps=29.97,select=gte(n\\,400)," + kSdFramesFilter, "-c:v", "mjpeg",
                   "-q:v", "1", "-f", "image2pipe", "pipe:1"}));
  // The two -ss options differ: the one before -i seeks in the file, the one after it decodes and
  // drops the next 5 seconds. The 3 seconds that follow are kept.
  EXPECT_EQ(frame_extraction_arguments("a.mp4", plan, 0, PreviewCut{0.0, 5.0}),
            quiet({"-ss", "0.00", "-i", "a.mp4", "-ss", "5.00", "-t", "3.0", "-map", "0:1", "-fps_mode", "passthrough", "-vf",
                   "bwdif=mode=send_frame:deint=interlaced,fps=29.97," + kSdFramesFilter, "-c:v", "mjpeg", "-q:v", "1", "-f",
                   "image2pipe", "pipe:1"}));
  // The runner works at 4 although the job asks for 2; the size asked for is reached later, when
  // the piece is encoded.
  EXPECT_EQ(upscaler_arguments("/w/in", "/w/out", plan.model, "/tools"),
            (Arguments{"-i", "/w/in", "-o", "/w/out", "-s", "4", "-m", "/tools/models", "-n", "realesr-general-x4v3",
                       "-j", "2:2:2", "-f", "jpg"}));
  EXPECT_EQ(interpolator_arguments("/w/in", "/w/out", 400, "/tools"),
            (Arguments{"-i", "/w/in", "-o", "/w/out", "-n", "400", "-m", "/tools/models/rife-v4.6", "-f", "%08d.jpg",
                       "-j", "2:2:2"}));
}

TEST(ToolCommands, PiecesAndTheirAssembly) {
  auto media = source(720, 480, 29.97);
  media.picture->sample_aspect = media::Ratio{10, 11};
  // Two tracks that need different treatment: PCM is encoded to AAC and is the default, while AAC
  // is copied and keeps its title as the handler name.
  media.audio = {media::AudioStream{2, "pcm_s16le", 2, 0.0, true, "", std::nullopt},
                 media::AudioStream{3, "aac", 1, 0.0, false, "Commentary", std::nullopt}};
  media.subtitles = {media::SubtitleStream{4, "subrip", ""}};
  auto req = request(2, "vhs", {}, true);
  RenderPlan plan = plan_render(media, req);
  // Frames are numbered from 1, so this third piece of 300 starts at 601 and ends at 900. The
  // lanczos scale brings them to the planned size. The format is named because ".part" tells
  // ffmpeg nothing.
  EXPECT_EQ(piece_encode_arguments(plan, 2, 29.97, "/w/s3/out/frame_%08d.jpg", 601, 300, "16M", "/c/piece.part"),
            concat({quiet({"-r", "29.97", "-start_number", "601", "-i", "/w/s3/out/frame_%08d.jpg", "-frames:v", "300",
                           "-vf", "scale=1440:960:flags=lanczos," + kSdOutputFilter + ",setsar=10/11"}),
                    h264("16M", kSdTags),
                    {"-preset", "veryfast", "-an", "-f", "mp4", "/c/piece.part"}}));
  // Input 0 is the list of pieces and gives only the picture; sound, subtitles, metadata and
  // chapters come from input 1, the source. The list names files by absolute path, which ffmpeg's
  // concat reader refuses unless -safe is 0. -t ends the file at the length of the picture.
  EXPECT_EQ(
      assembly_arguments(plan, media::plan_streams(media, 1), "/c/pieces.ffconcat", req.source, "/x/.out.mp4.part",
                         10.01),
      quiet({"-f",
             "concat",
             "-safe",
             "0",
             "-i",
             "/c/pieces.ffconcat",
             "-i",
             "/videos/home movie.mov",
             "-map",
             "0:v:0",
             "-map",
             "1:2",
             "-map",
             "1:3",
             "-map",
             "1:4",
             "-c:v",
             "copy",
             "-c:a:0",
             "aac",
             "-b:a:0",
             "192k",
             "-disposition:a:0",
             "default",
             "-c:a:1",
             "copy",
             "-disposition:a:1",
             "0",
             "-metadata:s:a:1",
             "handler_name=Commentary",
             "-c:s",
             "mov_text",
             "-map_metadata",
             "1",
             "-map_chapters",
             "1",
             "-t",
             "10.01",
             "-f",
             "mp4",
             "/x/.out.mp4.part"}));
  // The pieces' exact lengths go into the list, so the joins add no drift; quotes are escaped.
  EXPECT_EQ(piece_list_text({{"/c/piece_000000.mp4", 10.01}, {"/c/it's/piece_000001.mp4", 0.5}}),
            "ffconcat version 1.0\nfile '/c/piece_000000.mp4'\nduration 10.01\n"
            "file '/c/it'\\''s/piece_000001.mp4'\nduration 0.5\n");
}

TEST(ToolCommands, APictureThatStartsLateStaysLateInTheAssembly) {
  auto media = source(1281, 721, 30);
  media.container_start = 0.0;
  media.picture->start_time = 0.5;
  RenderPlan plan = plan_render(media, request(4, "fps60"));
  auto args = assembly_arguments(plan, media::plan_streams(media, 1), "/c/list", "clip.mp4", "-out.mp4", 2.5);
  // The six quiet options come first, so places 6 and 7 lie before the first -i. There the offset
  // moves the pieces alone and leaves the source's sound where it was.
  EXPECT_EQ(std::vector<std::string>(args.begin() + 6, args.begin() + 8), (Arguments{"-itsoffset", "0.5"}));
  // Without the "./" ffmpeg would read a name that begins with a dash as an option.
  EXPECT_EQ(args.back(), "./-out.mp4");
  // An odd-sized smoothed picture is cut to an even size, in BT.709 as its HD size implies.
  auto piece = piece_encode_arguments(plan, 4, 120.0, "/w/out/%08d.jpg", 1, 240, "16M", "/c/p");
  auto filter = std::find(piece.begin(), piece.end(), "-vf");
  ASSERT_NE(filter, piece.end());
  EXPECT_EQ(*(filter + 1),
            "crop=1280:720:0:0,scale=in_color_matrix=bt601:in_range=pc:out_color_matrix=bt709:out_range=tv,"
            "format=yuv420p,setsar=1/1");
}

TEST(ToolCommands, PreviewSourceClip) {
  auto media = source(720, 480, 30);
  RenderPlan plan = plan_render(media, request(2, std::nullopt, {}, false, RenderKind::Preview));
  // 12.345 less the lead of 10 is 2.345, rounded to 2.35. The clip keeps the source's own size and
  // gets no scaling, so that it shows the picture before the render; its colours stay in limited
  // range throughout.
  EXPECT_EQ(preview_segment_arguments("-odd name.mp4", preview_cut(12.345, 10.0), plan, "/w/original_3s.mp4"),
            concat({quiet({"-ss", "2.35", "-i", "./-odd name.mp4", "-ss", "10.00", "-t", "3.0", "-map", "0:0", "-fps_mode",
                           "passthrough", "-vf",
                           "fps=30.00,scale=in_color_matrix=smpte170m:in_range=tv:out_color_matrix=smpte170m:out_range=tv,"
                           "format=yuv420p,setsar=1/1"}),
                    h264("6M", kSdTags),
                    {"-an", "/w/original_3s.mp4"}}));
}

// The cut opens the file ten seconds before the moment (or at its start) and decodes the rest.
TEST(ToolCommands, PreviewCutsOpenTheFileBeforeTheMoment) {
  struct Case {
    double start, lead;
    PreviewCut cut;
  };
  // The lead is cut short where the file begins: 4.0 opens at 0 and skips 4, and 7.25 with a lead
  // of 8.25 opens at 0 and skips 7.25. A moment before the start counts as 0.
  for (const Case& c : {Case{12.345, 10.0, {2.35, 10.0}}, Case{4.0, 10.0, {0.0, 4.0}}, Case{0.0, 10.0, {0.0, 0.0}},
                        Case{3600.5, 10.0, {3590.5, 10.0}}, Case{7.25, 8.25, {0.0, 7.25}}, Case{-1.0, 10.0, {0.0, 0.0}}}) {
    PreviewCut cut = preview_cut(c.start, c.lead);
    EXPECT_DOUBLE_EQ(cut.from, c.cut.from) << c.start;
    EXPECT_DOUBLE_EQ(cut.skip, c.cut.skip) << c.start;
  }
}

TEST(ToolCommands, UnevenFramesAreTakenAtAConstantRateInEveryCut) {
  auto media = source(64, 48, 29.87);
  media.picture->base_rate = 30.0;
  RenderPlan plan = plan_render(media, request(2, "vhs"));
  // Both cuts must take frames at the same rate, or the two preview clips would not match picture
  // for picture. Without deinterlacing `fps` is the first filter, which is why the start of the
  // text is enough.
  for (const auto& args :
       {frame_extraction_arguments("a.mp4", plan, 0, PreviewCut{}), preview_segment_arguments("a.mp4", {}, plan, "/w/o.mp4")}) {
    auto filter = std::find(args.begin(), args.end(), "-vf");
    ASSERT_NE(filter, args.end());
    EXPECT_TRUE((filter + 1)->starts_with("fps=29.87,")) << *(filter + 1);
  }
}

TEST(ToolCommands, OddSourceSegmentIsCutToAnEvenSize) {
  // 4:2:0 colour halves both sides, so x264 cannot take 405 lines; the crop drops the last one and
  // leaves 404.
  RenderPlan plan = plan_render(source(720, 405, 30), request(2, "vhs", {}, true));
  auto args = preview_segment_arguments("a.mp4", {}, plan, "/w/o.mp4");
  auto filter = std::find(args.begin(), args.end(), "-vf");
  ASSERT_NE(filter, args.end());
  EXPECT_EQ(*(filter + 1),
            "bwdif=mode=send_frame:deint=interlaced,fps=30.00,scale=in_color_matrix=smpte170m:in_range=tv:"
            "out_color_matrix=smpte170m:out_range=tv,format=yuv420p,crop=720:404:0:0,setsar=1/1");
}

// ffmpeg takes the text before a colon for a protocol, and `concat:` would join the two names
// after it. "./" makes it a plain file name; an absolute path begins with a slash and needs no
// change.
TEST(ToolCommands, ProtocolLikeRelativeSourcesAreWrittenAsFiles) {
  RenderPlan plan = plan_render(source(64, 48, 30), request(2, "vhs"));
  auto args = frame_extraction_arguments("concat:a.mp4|b.mp4", plan, 0, std::nullopt);
  // Place 7 is the input: six quiet options, then -i, then the source.
  EXPECT_EQ(args[7], "./concat:a.mp4|b.mp4");
  EXPECT_EQ(frame_extraction_arguments("/abs/-x:y.mp4", plan, 0, std::nullopt)[7], "/abs/-x:y.mp4");
}

}  // namespace
}  // namespace kestrova::render
