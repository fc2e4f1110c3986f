// The decisions a render makes from what ffprobe says about its source: colours, streams, shape
// and timing, and the reason a failing tool gives.

#include <gtest/gtest.h>

#include "media/colour_plan.h"
#include "media/error_tail.h"
#include "media/source_media.h"
#include "media/stream_plan.h"

namespace kestrova::media {
namespace {

// Checks decisions made from stream facts written out as literals, without running a tool. A
// picture built here, untagged and yuv420p unless told otherwise, goes through plan_colours, and
// the resulting plan is turned into filter strings and encoder arguments. Sound and subtitles go
// through plan_streams, whose argument lists are compared whole, so their order matters as much as
// their content. Other tests start one step earlier, with ffprobe's JSON read into a SourceMedia,
// or follow a tool's error output down to one line.
PictureStream picture(std::uint32_t width, std::uint32_t height, ColourTags tags = {}, std::string format = "yuv420p") {
  PictureStream stream;
  stream.width = width;
  stream.height = height;
  stream.colours = std::move(tags);
  stream.pixel_format = std::move(format);
  return stream;
}

// Source and output names follow different vocabularies: the scale filter says bt470 where the
// output tag says bt470bg, and bt2020 where the source tag says bt2020nc.
struct ColourCase {
  std::string name;
  PictureStream source;
  std::string source_matrix;  // as the scale filter names it
  std::string source_range;
  // True for the two HDR transfers, smpte2084 and arib-std-b67; the output is then tagged BT.709
  // throughout.
  bool tone_map;
  ColourTags output;
};

// A named matrix outranks the size: 720x480 tagged only bt709 gets BT.709 primaries and transfer
// as well, not the NTSC ones. Names such as "unknown" and "reserved" count as missing, so 640x480
// falls back to smpte170m. With no range tag, a yuvj pixel format still means full range.
TEST(ColourPlan, TagsWhenPresentOtherwiseWhatTheSizeImplies) {
  const std::vector<ColourCase> cases{
      {"HD tagged BT.709",
       picture(1280, 720, {"bt709", "bt709", "bt709", "tv"}),
       "bt709",
       "tv",
       false,
       {"bt709", "bt709", "bt709", "tv"}},
      {"HD without tags", picture(1920, 1080), "bt709", "tv", false, {"bt709", "bt709", "bt709", "tv"}},
      {"NTSC SD without tags",
       picture(720, 480),
       "smpte170m",
       "tv",
       false,
       {"smpte170m", "smpte170m", "smpte170m", "tv"}},
      {"PAL SD without tags", picture(720, 576), "bt470", "tv", false, {"bt470bg", "bt470bg", "smpte170m", "tv"}},
      {"portrait HD stored sideways",
       [] {
         auto p = picture(1080, 1920);
         // The rotation is not a parameter of picture(), hence the lambda. Upright, this picture
         // is 1920 wide and 1080 high.
         p.rotation = 90;
         return p;
       }(),
       "bt709",
       "tv",
       false,
       {"bt709", "bt709", "bt709", "tv"}},
      {"only the matrix named",
       picture(720, 480, {"bt709", "", "", ""}),
       "bt709",
       "tv",
       false,
       {"bt709", "bt709", "bt709", "tv"}},
      {"unknown names count as none",
       picture(640, 480, {"unknown", "reserved", "unknown", ""}),
       "smpte170m",
       "tv",
       false,
       {"smpte170m", "smpte170m", "smpte170m", "tv"}},
      {"JPEG pixels are full range",
       picture(640, 480, {"bt470bg", "", "", ""}, "yuvj422p"),
       "bt470",
       "pc",
       false,
       {"bt470bg", "bt470bg", "smpte170m", "tv"}},
      {"HDR10",
       picture(3840, 2160, {"bt2020nc", "bt2020", "smpte2084", "tv"}, "yuv420p10le"),
       "bt2020",
       "tv",
       true,
       {"bt709", "bt709", "bt709", "tv"}},
      {"HLG",
       picture(1920, 1080, {"bt2020nc", "bt2020", "arib-std-b67", "tv"}),
       "bt2020",
       "tv",
       true,
       {"bt709", "bt709", "bt709", "tv"}},
  };
  for (const auto& c : cases) {
    ColourPlan plan = plan_colours(c.source);
    EXPECT_EQ(plan.source_matrix, c.source_matrix) << c.name;
    EXPECT_EQ(plan.source_range, c.source_range) << c.name;
    EXPECT_EQ(plan.tone_map, c.tone_map) << c.name;
    EXPECT_EQ(plan.output.matrix, c.output.matrix) << c.name;
    EXPECT_EQ(plan.output.primaries, c.output.primaries) << c.name;
    EXPECT_EQ(plan.output.transfer, c.output.transfer) << c.name;
    // The output is limited range whatever the source was, including the full-range JPEG case.
    EXPECT_EQ(plan.output.range, "tv") << c.name;
  }
}

TEST(ColourPlan, FiltersConvertThroughTheJpegFramesColours) {
  ColourPlan hd = plan_colours(picture(1280, 720));
  // Frames travel as full-range BT.601 JPEG pictures, so a BT.709 limited-range source needs both
  // its matrix and its range converted on the way in.
  EXPECT_EQ(source_to_frames_filter(hd),
            "scale=in_color_matrix=bt709:in_range=tv:out_color_matrix=bt601:out_range=pc,format=yuvj420p");
  // The input side here must match the output side of the filter above; if the two disagreed,
  // colours or levels would shift between source and result.
  EXPECT_EQ(frames_to_output_filter(hd),
            "scale=in_color_matrix=bt601:in_range=pc:out_color_matrix=bt709:out_range=tv,format=yuv420p");
  EXPECT_EQ(output_colour_arguments(hd), (std::vector<std::string>{"-colorspace", "bt709", "-color_primaries", "bt709",
                                                                   "-color_trc", "bt709", "-color_range", "tv"}));
  ColourPlan hdr = plan_colours(picture(1920, 1080, {"bt2020nc", "bt2020", "smpte2084", "tv"}));
  // Tone mapping needs linear light, so the chain opens by undoing the source transfer. Only the
  // start is compared, which leaves the later steps free to change.
  EXPECT_TRUE(source_to_frames_filter(hdr).starts_with(
      "zscale=transferin=smpte2084:matrixin=bt2020nc:primariesin=bt2020:rangein=tv:transfer=linear"));
  // The direct path skips the JPEG frames. By its last step the picture is already limited-range
  // BT.709, so the input and output sides of the scale are the same.
  EXPECT_TRUE(source_to_output_filter(hdr).ends_with(
      "scale=in_color_matrix=bt709:in_range=tv:out_color_matrix=bt709:out_range=tv,format=yuv420p"));
}

struct AudioCase {
  std::string codec;
  std::uint32_t channels;
  // Only the codec part is listed; the arguments shared by every case are added in the loop. The
  // bit rates fit 96k per channel with a floor of 128k: six channels give 576k, two give 192k, and
  // one gives 128k instead of 96k.
  std::vector<std::string> codec_arguments;
};

TEST(StreamPlan, SoundIsCopiedWhereMp4HoldsItAndConvertedOtherwise) {
  const std::vector<AudioCase> cases{
      {"aac", 2, {"-c:a:0", "copy"}},
      {"mp3", 2, {"-c:a:0", "copy"}},
      {"ac3", 6, {"-c:a:0", "copy"}},
      {"eac3", 6, {"-c:a:0", "copy"}},
      {"opus", 2, {"-c:a:0", "copy"}},
      {"alac", 2, {"-c:a:0", "copy"}},
      {"pcm_s16le", 2, {"-c:a:0", "aac", "-b:a:0", "192k"}},
      {"pcm_u8", 1, {"-c:a:0", "aac", "-b:a:0", "128k"}},
      {"pcm_s24le", 6, {"-c:a:0", "aac", "-b:a:0", "576k"}},
      {"flac", 2, {"-c:a:0", "aac", "-b:a:0", "192k"}},
      {"vorbis", 2, {"-c:a:0", "aac", "-b:a:0", "192k"}},
      {"amr_nb", 1, {"-c:a:0", "aac", "-b:a:0", "128k"}},
      {"wmav2", 2, {"-c:a:0", "aac", "-b:a:0", "192k"}},
      {"mp2", 2, {"-c:a:0", "aac", "-b:a:0", "192k"}},
  };
  for (const auto& c : cases) {
    SourceMedia media;
    // The fields are positional: stream index first, then codec and channels, with the default
    // flag fifth and the title sixth.
    media.audio = {AudioStream{1, c.codec, c.channels, std::nullopt, true, "", std::nullopt}};
    // The second argument is the source's input number on the ffmpeg command line. It returns as
    // the part before the colon in -map and as the value of -map_metadata and -map_chapters.
    StreamPlan plan = plan_streams(media, 1);
    EXPECT_EQ(plan.maps, (std::vector<std::string>{"-map", "1:1"})) << c.codec;
    auto expected = c.codec_arguments;
    // These come after the codec arguments, in this order, because the whole vector is compared.
    expected.insert(expected.end(), {"-disposition:a:0", "default", "-map_metadata", "1", "-map_chapters", "1"});
    EXPECT_EQ(plan.codecs, expected) << c.codec;
  }
}

// Two numberings meet here. -map uses the source's own stream indexes, while the codec options
// count output streams by kind, so source stream 2 becomes a:1. The bitmap subtitle 4 is skipped
// without leaving a gap in the output.
TEST(StreamPlan, EveryAudioStreamInOrderThenTextSubtitles) {
  SourceMedia media;
  media.audio = {AudioStream{1, "vorbis", 2, std::nullopt, false, "English", std::nullopt},
                 AudioStream{2, "aac", 2, std::nullopt, true, "", std::nullopt}};
  media.subtitles = {SubtitleStream{3, "ass", "Signs"}, SubtitleStream{4, "dvd_subtitle", ""},
                     SubtitleStream{5, "subrip", ""}};
  StreamPlan plan = plan_streams(media, 1);
  EXPECT_EQ(plan.maps, (std::vector<std::string>{"-map", "1:1", "-map", "1:2", "-map", "1:3", "-map", "1:5"}));
  // Track names go where MP4 players look for them: the handler name.
  EXPECT_EQ(plan.codecs, (std::vector<std::string>{"-c:a:0",
                                                   "aac",
                                                   "-b:a:0",
                                                   "192k",
                                                   "-disposition:a:0",
                                                   "0",
                                                   "-metadata:s:a:0",
                                                   "handler_name=English",
                                                   "-c:a:1",
                                                   "copy",
                                                   "-disposition:a:1",
                                                   "default",
                                                   "-metadata:s:s:0",
                                                   "handler_name=Signs",
                                                   "-c:s",
                                                   "mov_text",
                                                   "-map_metadata",
                                                   "1",
                                                   "-map_chapters",
                                                   "1"}));
  // Dropping a stream is reported with its source index and codec, so the loss is not silent.
  EXPECT_EQ(plan.notices,
            (std::vector<std::string>{"Left out subtitle stream 4 (dvd_subtitle): MP4 holds only text subtitles"}));
}

TEST(StreamPlan, APlaceKeptInAQuickTimeKeyIsWrittenWhereMp4KeepsIt) {
  SourceMedia media;
  read_stream_facts(R"({"format":{"tags":{"com.apple.quicktime.location.ISO6709":"+48.8577+002.2950+035.000/"}}})",
                    media);
  StreamPlan plan = plan_streams(media, 1);
  // With no streams there are no codec options, only the closing arguments. The explicit location
  // follows -map_metadata and carries the value unchanged.
  EXPECT_EQ(plan.codecs, (std::vector<std::string>{"-map_metadata", "1", "-map_chapters", "1", "-metadata",
                                                   "location=+48.8577+002.2950+035.000/"}));
}

// The picture is found by its kind, not its place, since the audio stream comes first here, and
// the data stream is passed over.
TEST(SourceMedia, ReadsShapeOrientationColoursAndStreamsFromTheReport) {
  SourceMedia media;
  read_stream_facts(R"({"streams":[
      {"index":0,"codec_type":"audio","codec_name":"pcm_s16le","channels":2,"start_time":"0.000000",
       "disposition":{"default":1}},
      {"index":1,"codec_type":"video","codec_name":"h264","width":1920,"height":1080,"sample_aspect_ratio":"1:1",
       "pix_fmt":"yuv420p","color_space":"bt709","color_range":"tv","r_frame_rate":"30/1",
       "avg_frame_rate":"2987/100","start_time":"0.033000",
       "side_data_list":[{"side_data_type":"Display Matrix","rotation":-90}]},
      {"index":2,"codec_type":"subtitle","codec_name":"mov_text"},
      {"index":3,"codec_type":"data"}],
    "format":{"start_time":"0.000000"}})",
                    media);
  // ASSERT stops the test here, because the lines below dereference the picture.
  ASSERT_TRUE(media.picture);
  EXPECT_EQ(media.picture->index, 1u);
  // Rotations are kept as positive angles, so -90 becomes 270. A quarter turn either way swaps
  // 1920x1080 to 1080x1920.
  EXPECT_EQ(media.picture->rotation, 270);
  EXPECT_EQ(upright_width(*media.picture), 1080u);
  EXPECT_EQ(upright_height(*media.picture), 1920u);
  EXPECT_EQ(media.picture->colours.matrix, "bt709");
  // The two reported rates disagree, 30/1 against 2987/100 or 29.87, and that difference marks the
  // rate as variable.
  EXPECT_TRUE(has_variable_frame_rate(*media.picture));
  EXPECT_NEAR(*media.picture->start_time, 0.033, 1e-9);
  ASSERT_EQ(media.audio.size(), 1u);
  EXPECT_EQ(media.audio[0].codec, "pcm_s16le");
  EXPECT_EQ(media.audio[0].channels, 2u);
  EXPECT_TRUE(media.audio[0].is_default);
  ASSERT_EQ(media.subtitles.size(), 1u);
  EXPECT_EQ(media.subtitles[0].index, 2u);
  EXPECT_EQ(media.container_start, 0.0);
}

// The stream has no codec_type, yet its size still makes it the picture. Each unusable value falls
// back by itself: 0:1 to square pixels, "abc" to no rotation, and "N/A" to no start time.
TEST(SourceMedia, OddValuesAreLeftAtTheirDefaults) {
  SourceMedia media;
  read_stream_facts(R"({"streams":[{"width":720,"height":480,"sample_aspect_ratio":"0:1","tags":{"rotate":"abc"},
      "r_frame_rate":"0/0","avg_frame_rate":"0/0","start_time":"N/A"}]})",
                    media);
  ASSERT_TRUE(media.picture);
  EXPECT_EQ(media.picture->sample_aspect, (Ratio{1, 1}));
  EXPECT_EQ(media.picture->rotation, 0);
  // Rates of 0/0 give nothing to compare, so they must not count as a difference.
  EXPECT_FALSE(has_variable_frame_rate(*media.picture));
  EXPECT_FALSE(media.picture->start_time);
  SourceMedia broken;
  // Text that is not JSON leaves the media without a picture and does not throw.
  read_stream_facts("not json at all", broken);
  EXPECT_FALSE(broken.picture);
}

TEST(SourceMedia, DisplayedSizeTurnsAndWidensThePicture) {
  auto dv = picture(720, 480);
  dv.sample_aspect = Ratio{10, 11};
  core::VideoMetadata shown = with_displayed_size(core::VideoMetadata{}, dv);
  // 720 × 10/11 is 654.5, rounded up to 655. The width takes the correction and the height stays
  // as stored.
  EXPECT_EQ(shown.width, 655u);
  EXPECT_EQ(shown.height, 480u);
  auto anamorphic = picture(1440, 1080);
  anamorphic.sample_aspect = Ratio{4, 3};
  anamorphic.rotation = 90;
  // Turning the picture swaps the sides of each pixel too, so 4:3 becomes 3:4. The width is then
  // 1080 × 3/4 = 810, and the height is the stored width, 1440.
  EXPECT_EQ(upright_sample_aspect(anamorphic), (Ratio{3, 4}));
  shown = with_displayed_size(core::VideoMetadata{}, anamorphic);
  EXPECT_EQ(shown.width, 810u);
  EXPECT_EQ(shown.height, 1440u);
}

TEST(ErrorTail, TheLastLineWithTextIsTheReason) {
  struct Case {
    std::vector<std::string> chunks;
    std::string reason;
  };
  // A carriage return ends a line like a newline does, so progress output cannot hide the last
  // message. Spaces around the line are trimmed, blank lines are skipped, and a byte that is not
  // valid UTF-8 becomes the replacement character.
  const std::vector<Case> cases{
      {{}, ""},
      {{"\n\n  \n"}, ""},
      {{"first\nsecond\n"}, "second"},
      {{"Error while decod", "ing stream #0:0\n\n"}, "Error while decoding stream #0:0"},
      {{"frame=1\rframe=2\r  Conversion failed!  \r\n"}, "Conversion failed!"},
      {{std::string(6000, 'x') + "\nend of it"}, "end of it"},
      {{"bad \xff byte\n"}, "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    ErrorTail tail;
    // Chunks end wherever a read happened to stop, so a line cut in "decod" and "ing" must be
    // joined again.
    for (const auto& chunk : c.chunks) tail.append(chunk);
    EXPECT_EQ(tail.last_line(), c.reason);
  }
  // With no reason, the message stays as it is, without a dangling colon.
  EXPECT_EQ(with_reason("Failed to encode final video", ""), "Failed to encode final video");
  EXPECT_EQ(with_reason("Failed to encode final video", "disk full"), "Failed to encode final video: disk full");
}

}  // namespace
}  // namespace kestrova::media
