// The kinds of files users bring, made small by the real ffmpeg and rendered through the stand-in
// runners: what comes out must show and sound like its source, keep its streams, and say truthfully
// what colours it holds.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "media/video_probe.h"
#include "picture_checks.h"
#include "render/render_engine.h"
#include "render_sandbox.h"
#include "support/test_files.h"

namespace kestrova::render {
namespace {

namespace fs = std::filesystem;
using core::Json;
using testing::probe_streams;
using testing::RenderSandbox;
using testing::stream_of;

// Options for one full render. The defaults ask for the "vhs" preset at scale 2 with the frame
// rate left unset. Tests fill it by position, as in Render{"fps60", 2, 60.0, ""}, so the order of
// the fields is part of its contract.
struct Render {
  std::optional<std::string> preset = std::string("vhs");
  std::uint32_t scale = 2;
  std::optional<double> target_fps;
  // Left empty, the choice of path falls to render_full_video, and the tests take it from the
  // result.
  std::string output;
};

// Runs render_full_video with the sandbox's own progress recorder and cancel flag, so a test
// states just what differs from the defaults. On success the result holds the path of the written
// video, which the callers probe or decode.
core::Result<std::string> render_full(RenderSandbox& sandbox, const fs::path& clip, const Render& how = {},
                                      const NoticeCallback& notice = {}) {
  return render_full_video(clip.string(), how.output, how.scale, false, how.preset, how.target_fps, sandbox.recorder(),
                           sandbox.cancel_flag, notice);
}

// Keeps the order of the probe, so found[0] is the first stream of that type in the file. A type
// that is absent gives an empty vector, which is why callers assert the size before they index.
std::vector<Json> streams_of(const Json& probe, const std::string& type) {
  std::vector<Json> found;
  for (const auto& stream : probe["streams"]) {
    if (stream.value("codec_type", "") == type) found.push_back(stream);
  }
  return found;
}

// ffprobe writes times as strings such as "0.400000", hence the conversion. A value that is not a
// number makes std::stod throw, which fails the test.
double seconds(const Json& value) { return std::stod(value.get<std::string>()); }

// A stream without tags, or without this one, gives an empty string, so a lost tag shows up as a
// plain mismatch in the expectation. The contains check has to come before the lookup because the
// stream is const and the key may be absent.
std::string tag(const Json& stream, const std::string& name) {
  return stream.contains("tags") ? stream["tags"].value(name, "") : "";
}

// ---------------------------------------------------------------------------------------------
// Streams, shape and sound.

struct KindCase {
  std::string name;
  // Writes the source into the given sandbox and returns its path, so the file lives no longer
  // than that sandbox.
  std::function<fs::path(RenderSandbox&)> make;
  // Receives the probes of both files, so a case can compare the output with its source or with
  // fixed values.
  std::function<void(const Json& source, const Json& output)> check;
};

// NTSC DV: 720x480 stored pixels, each 10/11 as wide as it is high, so the picture shows at
// 7200:5280, which is 15:11. The sine source is mono and "-ac 2" makes it stereo, which the check
// on two channels relies on.
fs::path dv_capture(RenderSandbox& s) {
  return s.make_with_ffmpeg(
      "tape.avi", {"-f", "lavfi", "-i", "testsrc2=size=720x480:rate=30000/1001:duration=0.3", "-f", "lavfi", "-i",
                   "sine=frequency=440:sample_rate=48000:duration=0.3", "-vf", "setsar=10/11", "-c:v", "dvvideo",
                   "-pix_fmt", "yuv411p", "-c:a", "pcm_s16le", "-ac", "2"});
}

// Full-range 4:2:2 MJPEG beside unsigned 8-bit mono sound at 11025 Hz, far from the AAC that is
// expected to come out.
fs::path camera_clip(RenderSandbox& s) {
  return s.make_with_ffmpeg(
      "camera.avi", {"-f", "lavfi", "-i", "color=c=0x3050C0:size=160x120:rate=15:duration=0.4", "-f", "lavfi", "-i",
                     "sine=frequency=300:sample_rate=11025:duration=0.4", "-c:v", "mjpeg", "-pix_fmt", "yuvj422p",
                     "-q:v", "2", "-c:a", "pcm_u8", "-ac", "1"});
}

// The stored frames are 64x48, two halves of 32x48 side by side. With the turn applied they show
// as 48x64, one colour above the other, so a wrong turn can be seen in the colours as well as in
// the size.
fs::path portrait_clip(RenderSandbox& s) {
  // Left half red, right half blue, stored sideways with a display matrix as phones do (ffmpeg
  // writes the matrix when it copies the stream with a "rotate" tag).
  fs::path sideways = s.make_with_ffmpeg(
      "sideways.mp4",
      {"-f", "lavfi", "-i",
       "color=c=red:size=32x48:rate=25:duration=0.4[l];color=c=blue:size=32x48:rate=25:duration=0.4[r];[l][r]hstack",
       "-f", "lavfi", "-i", "sine=frequency=500:sample_rate=44100:duration=0.4", "-c:v", "libx264", "-preset",
       "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
  // Copying the stream leaves the pixels sideways and adds just the matrix; encoding again could
  // turn the frames themselves. "use_metadata_tags" is needed for the mov writer to store the
  // QuickTime location key, which the stream check looks for in the output.
  return s.make_with_ffmpeg("portrait.mov", {"-i", sideways.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90",
                                             "-metadata", "creation_time=2009-07-04T10:20:30Z", "-metadata",
                                             "com.apple.quicktime.location.ISO6709=+48.8577+002.2950/", "-movflags",
                                             "use_metadata_tags", "-f", "mov"});
}

// Writes the subtitle and chapter files first, as ffmpeg reads both as inputs. The second sound
// track, not the first, is marked default, so a render that simply makes the first track the
// default is caught.
fs::path cartoon_mkv(RenderSandbox& s) {
  test_support::write_file(s.root() / "subs.ass",
                           "[Script Info]\nScriptType: v4.00+\nPlayResX: 64\nPlayResY: 48\n\n[V4+ Styles]\n"
                           "Format: Name, Fontname, Fontsize, PrimaryColour, Bold, Italic, Alignment\n"
                           "Style: Default,Sans,12,&H00FFFFFF,0,0,2\n\n[Events]\n"
                           "Format: Layer, Start, End, Style, Text\n"
                           "Dialogue: 0,0:00:00.00,0:00:00.50,Default,Hello there\n"
                           "Dialogue: 0,0:00:00.50,0:00:01.00,Default,Goodbye\n");
  // The times are in thousandths of a second: 0 to 500 and 500 to 1000 split the one-second clip
  // into two chapters that touch.
  test_support::write_file(s.root() / "chapters.txt",
                           ";FFMETADATA1\ntitle=Cartoon Night\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\n"
                           "title=Opening\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=500\nEND=1000\ntitle=Ending\n");
  // The maps count inputs in the order given: 0 is the picture, 1 and 2 the sounds, 3 the
  // subtitles, 4 the chapter file. Adding an input in between shifts these numbers, including the
  // 4 used for metadata and chapters.
  return s.make_with_ffmpeg("cartoon.mkv", {"-f",
                                            "lavfi",
                                            "-i",
                                            "testsrc2=size=64x48:rate=24000/1001:duration=1",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            "sine=frequency=440:sample_rate=48000:duration=1",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            "sine=frequency=660:sample_rate=44100:duration=1",
                                            "-i",
                                            (s.root() / "subs.ass").string(),
                                            "-i",
                                            (s.root() / "chapters.txt").string(),
                                            "-map",
                                            "0:v",
                                            "-map",
                                            "1:a",
                                            "-map",
                                            "2:a",
                                            "-map",
                                            "3:s",
                                            "-map_metadata",
                                            "4",
                                            "-map_chapters",
                                            "4",
                                            "-c:v",
                                            "libx264",
                                            "-preset",
                                            "ultrafast",
                                            "-pix_fmt",
                                            "yuv420p",
                                            "-c:a:0",
                                            "libvorbis",
                                            "-c:a:1",
                                            "flac",
                                            "-c:s",
                                            "ass",
                                            "-metadata:s:a:0",
                                            "language=eng",
                                            "-metadata:s:a:0",
                                            "title=English",
                                            "-metadata:s:a:1",
                                            "language=jpn",
                                            "-metadata:s:a:1",
                                            "title=Japanese",
                                            "-disposition:a:0",
                                            "0",
                                            "-disposition:a:1",
                                            "default",
                                            "-metadata:s:s:0",
                                            "language=fra"});
}

// "-itsoffset" acts on the input that follows it, so it must stay between the two inputs to delay
// the picture alone. The picture then runs from 0.4 to 1.2 s and ends together with the 1.2 s of
// sound.
fs::path late_picture_capture(RenderSandbox& s) {
  // The picture starts 0.4 s after the sound, as in many tape and broadcast captures.
  return s.make_with_ffmpeg("capture.ts", {"-f",         "lavfi",
                                           "-i",         "sine=frequency=440:sample_rate=48000:duration=1.2",
                                           "-itsoffset", "0.4",
                                           "-f",         "lavfi",
                                           "-i",         "testsrc2=size=64x48:rate=25:duration=0.8",
                                           "-map",       "0:a",
                                           "-map",       "1:v",
                                           "-c:v",       "libx264",
                                           "-preset",    "ultrafast",
                                           "-pix_fmt",   "yuv420p",
                                           "-c:a",       "mp2",
                                           "-f",         "mpegts"});
}

TEST(RealFiles, EachKindKeepsItsShapeSoundAndStreams) {
  // Each case pairs a source maker with the checks on what comes out. An ASSERT inside a check
  // leaves just that lambda, while the ASSERT on the render in the loop below ends the whole test.
  const std::vector<KindCase> cases{
      {"DV capture with PCM sound", dv_capture,
       [](const Json& source, const Json& output) {
         // Scale 2 works on the stored pixels: 720x480 becomes 1440x960, and not twice the shown
         // width.
         auto picture = stream_of(output, "video");
         EXPECT_EQ(picture["width"], 1440);
         EXPECT_EQ(picture["height"], 960);
         // Narrow pixels stay narrow: the output shows at the source's width:height.
         EXPECT_EQ(picture["sample_aspect_ratio"], stream_of(source, "video")["sample_aspect_ratio"]);
         EXPECT_EQ(picture["display_aspect_ratio"], stream_of(source, "video")["display_aspect_ratio"]);
         // Guards the two comparisons above, which would also hold if source and output both had
         // square pixels. A missing ratio reads as "1:1" and fails here.
         EXPECT_NE(picture.value("sample_aspect_ratio", "1:1"), "1:1");
         auto sound = stream_of(output, "audio");
         EXPECT_EQ(sound["codec_name"], "aac");
         EXPECT_EQ(sound["channels"], 2);
         // The probe gives the rate as a string in bits per second. A missing value counts as 0
         // and fails.
         EXPECT_GE(std::stoi(sound.value("bit_rate", "0")), 150000);
       }},
      {"old camera's MJPEG with 8-bit mono sound", camera_clip,
       [](const Json&, const Json& output) {
         auto sound = stream_of(output, "audio");
         EXPECT_EQ(sound["codec_name"], "aac");
         EXPECT_EQ(sound["channels"], 1);
         // AAC comes in frames of 1024 samples, about 0.093 s each at 11025 Hz, so the length
         // cannot be expected to match 0.4 s exactly.
         EXPECT_NEAR(seconds(sound["duration"]), 0.4, 0.1);
         EXPECT_EQ(stream_of(output, "video")["width"], 320);
       }},
      {"portrait phone clip", portrait_clip,
       [](const Json&, const Json& output) {
         // The stored 64x48 is turned to 48x64 and then doubled, giving 96x128. Without the turn
         // it would be 128x96.
         auto picture = stream_of(output, "video");
         EXPECT_EQ(picture["width"], 96);
         EXPECT_EQ(picture["height"], 128);
         EXPECT_FALSE(picture.contains("side_data_list")) << "the frames are upright: no turn left to apply";
         EXPECT_EQ(output["format"]["tags"]["creation_time"], "2009-07-04T10:20:30.000000Z");
         // The source holds this under the long QuickTime key; the output must give the same value
         // under "location".
         EXPECT_EQ(output["format"]["tags"]["location"], "+48.8577+002.2950/");
       }},
      {"cartoon MKV with two languages, subtitles and chapters", cartoon_mkv,
       [](const Json&, const Json& output) {
         // The order of the tracks matters as much as their number: English first, Japanese
         // second, as they were mapped into the source.
         auto sounds = streams_of(output, "audio");
         ASSERT_EQ(sounds.size(), 2u);
         EXPECT_EQ(tag(sounds[0], "language"), "eng");
         // The title of the Matroska track is expected back as the handler name of the output
         // track.
         EXPECT_EQ(tag(sounds[0], "handler_name"), "English");
         EXPECT_EQ(sounds[0]["disposition"]["default"], 0);
         EXPECT_EQ(tag(sounds[1], "language"), "jpn");
         EXPECT_EQ(tag(sounds[1], "handler_name"), "Japanese");
         EXPECT_EQ(sounds[1]["disposition"]["default"], 1);
         for (const auto& sound : sounds) EXPECT_EQ(sound["codec_name"], "aac");
         auto subtitles = streams_of(output, "subtitle");
         ASSERT_EQ(subtitles.size(), 1u);
         // The styled ASS subtitles come out as mov_text, the timed text format of MP4 files.
         EXPECT_EQ(subtitles[0]["codec_name"], "mov_text");
         EXPECT_EQ(tag(subtitles[0], "language"), "fra");
         ASSERT_EQ(output["chapters"].size(), 2u);
         EXPECT_EQ(output["chapters"][1]["tags"]["title"], "Ending");
         EXPECT_EQ(output["format"]["tags"]["title"], "Cartoon Night");
       }},
      {"capture whose picture starts after its sound", late_picture_capture,
       [](const Json& source, const Json& output) {
         // The two files may start their clocks at different values, so the test compares the gap
         // between picture and sound and not the start times themselves.
         double source_lag =
             seconds(stream_of(source, "video")["start_time"]) - seconds(stream_of(source, "audio")["start_time"]);
         double output_lag =
             seconds(stream_of(output, "video")["start_time"]) - seconds(stream_of(output, "audio")["start_time"]);
         // Makes sure the source has the lag at all. With a source lag of 0, a render that throws
         // the lag away would pass the next line.
         EXPECT_NEAR(source_lag, 0.4, 0.05);
         EXPECT_NEAR(output_lag, source_lag, 0.04) << "within a frame";
         EXPECT_EQ(stream_of(output, "audio")["codec_name"], "aac");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new sandbox for each case keeps the files and settings of one kind away from the next.
    RenderSandbox sandbox;
    fs::path clip = c.make(sandbox);
    auto result = render_full(sandbox, clip);
    ASSERT_TRUE(result.ok()) << result.error();
    c.check(probe_streams(clip), probe_streams(result.value()));
  }
}

TEST(RealFiles, ProbeReportsThePictureAsItIsShown) {
  RenderSandbox sandbox;
  auto portrait = media::probe_video_file(portrait_clip(sandbox).string());
  ASSERT_TRUE(portrait.ok()) << portrait.error();
  // The probe must give the size after the turn: 64x48 stored, 48x64 shown.
  EXPECT_EQ(portrait.value().width, 48u);
  EXPECT_EQ(portrait.value().height, 64u);
  auto narrow = media::probe_video_file(
      sandbox
          .make_with_ffmpeg("narrow.mp4", {"-f", "lavfi", "-i", "testsrc2=size=720x480:rate=25:duration=0.1", "-vf",
                                           "setsar=10/11", "-c:v", "libx264", "-preset", "ultrafast"})
          .string());
  ASSERT_TRUE(narrow.ok()) << narrow.error();
  // Narrow pixels are counted at their shown width: 720 * 10 / 11 = 654.5, rounded to 655. The
  // height stays as stored.
  EXPECT_EQ(narrow.value().width, 655u);
  EXPECT_EQ(narrow.value().height, 480u);
}

// Compares pixels where the stream test compares sizes: a picture turned the wrong way round would
// also measure 96x128.
TEST(RealFiles, PortraitClipsComeOutUpright) {
  RenderSandbox sandbox;
  fs::path clip = portrait_clip(sandbox);
  auto result = render_full(sandbox, clip);
  ASSERT_TRUE(result.ok()) << result.error();
  // ffmpeg's own decoding applies the display matrix: the reference of what "upright" is.
  auto reference = testing::decode_as_player(clip);
  auto output = testing::decode_as_player(result.value());
  // One sample falls in each colour half, so a picture that is upside down swaps the two and
  // fails. Positions are shares of the height because the output is twice the size of the
  // reference: 0.2 is row 12 of 64 and row 25 of 128.
  for (double share : {0.2, 0.8}) {
    auto expected = reference.around(reference.width / 2, static_cast<int>(reference.height * share));
    auto shown = output.around(output.width / 2, static_cast<int>(output.height * share));
    EXPECT_LT(testing::delta_e(shown, expected), 5.0) << "at " << share << " of the height";
  }
}

// ---------------------------------------------------------------------------------------------
// Colours.

struct ColourCase {
  std::string name;
  // The size is part of the case: for sources without tags it decides which colour matrix is
  // expected.
  int width, height;
  std::vector<std::string> encode;  // how the bars are written into the source
  std::string expected_matrix;      // the output's colour tag
};

// Repeats one still picture for 0.08 s at 25 fps, which makes two frames. The case's arguments
// must follow the input so that ffmpeg applies them to the output, and "-crf 1" keeps the coding
// loss small beside the colour limits checked later.
fs::path bars_clip(RenderSandbox& sandbox, const ColourCase& c) {
  testing::write_bars_picture(sandbox.root() / "bars.ppm", c.width, c.height);
  std::vector<std::string> args{"-loop", "1",    "-framerate", "25",
                                "-t",    "0.08", "-i",         (sandbox.root() / "bars.ppm").string()};
  args.insert(args.end(), c.encode.begin(), c.encode.end());
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "1"});
  return sandbox.make_with_ffmpeg("bars.mp4", args);
}

TEST(RealFiles, ColourBarsKeepTheirColoursInPreviewAndFullRender) {
  // Without tags, 1280x720 is expected as bt709 and 720x480 as smpte170m. A tagged source keeps
  // its own name: bt470bg must stay bt470bg, although smpte170m stands for the same matrix
  // coefficients.
  const std::vector<ColourCase> cases{
      {"HD tagged BT.709",
       1280,
       720,
       {"-vf", "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p", "-colorspace", "bt709", "-color_primaries",
        "bt709", "-color_trc", "bt709", "-color_range", "tv"},
       "bt709"},
      {"HD without tags (BT.709 by its size)",
       1280,
       720,
       {"-vf", "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p"},
       "bt709"},
      {"SD without tags (BT.601 by its size)",
       720,
       480,
       {"-vf", "scale=out_color_matrix=bt601:out_range=tv,format=yuv420p"},
       "smpte170m"},
      {"SD full range, as old cameras write",
       320,
       240,
       {"-vf", "scale=out_color_matrix=bt601:out_range=pc,format=yuvj420p", "-colorspace", "bt470bg", "-color_range",
        "pc"},
       "bt470bg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RenderSandbox sandbox;
    fs::path clip = bars_clip(sandbox, c);
    // If the source already shows wrong colours, the later checks say nothing about the render, so
    // the test stops here.
    ASSERT_LT(testing::worst_bar_delta_e(testing::decode_as_player(clip)), 3.0) << "the fixture itself";

    auto full = render_full(sandbox, clip);
    ASSERT_TRUE(full.ok()) << full.error();
    auto picture = stream_of(probe_streams(full.value()), "video");
    EXPECT_EQ(picture["color_space"], c.expected_matrix);
    // Limited range is expected for each case, also for the full-range source. The levels must
    // therefore be converted along with the tag, or the bars below would come out too dark or too
    // bright.
    EXPECT_EQ(picture["color_range"], "tv");
    EXPECT_LT(testing::worst_bar_delta_e(testing::decode_as_player(full.value())), 3.0) << "full render";

    // The preview is a separate entry point, so it is held to the same tag and colour limits as
    // the full render.
    auto preview = render_preview_clips(clip.string(), 0.0, 2, false, std::string("vhs"), std::nullopt,
                                        sandbox.recorder(), sandbox.cancel_flag);
    ASSERT_TRUE(preview.ok()) << preview.error();
    // The original side is checked as well as the enhanced one: a colour shift in either would
    // look like an effect of the render when the two are compared.
    for (const auto& clip_path : {preview.value().original_path, preview.value().enhanced_path}) {
      EXPECT_EQ(stream_of(probe_streams(clip_path), "video")["color_space"], c.expected_matrix) << clip_path;
      EXPECT_LT(testing::worst_bar_delta_e(testing::decode_as_player(clip_path)), 3.0) << clip_path;
    }
  }
}

TEST(RealFiles, HdrIsToneMappedNotWashedOut) {
  RenderSandbox sandbox;
  testing::write_bars_picture(sandbox.root() / "bars.ppm", 256, 144);
  // Turns the sRGB bars into BT.2020 with the PQ curve at 10 bits, with "npl=100" placing their
  // white at 100 nits. FFV1 is lossless, so the coding adds no error of its own.
  fs::path clip = sandbox.make_with_ffmpeg(
      "hdr.mkv", {"-loop",
                  "1",
                  "-framerate",
                  "25",
                  "-t",
                  "0.08",
                  "-i",
                  (sandbox.root() / "bars.ppm").string(),
                  "-vf",
                  "format=gbrpf32le,zscale=transferin=iec61966-2-1:primariesin=bt709:transfer=smpte2084:"
                  "primaries=bt2020:matrix=bt2020nc:range=tv:npl=100,format=yuv420p10le",
                  "-colorspace",
                  "bt2020nc",
                  "-color_primaries",
                  "bt2020",
                  "-color_trc",
                  "smpte2084",
                  "-color_range",
                  "tv",
                  "-c:v",
                  "ffv1"});
  auto result = render_full(sandbox, clip);
  ASSERT_TRUE(result.ok()) << result.error();
  auto picture = stream_of(probe_streams(result.value()), "video");
  // All three tags must say BT.709. One left at its HDR value would make a player convert colours
  // that are already converted.
  EXPECT_EQ(picture["color_space"], "bt709");
  EXPECT_EQ(picture["color_transfer"], "bt709");
  EXPECT_EQ(picture["color_primaries"], "bt709");
  auto frame = testing::decode_as_player(result.value());
  // The picture holds eight equal bars, so the middle of bar n lies at (2n + 1) / 16 of the width.
  // At 512 pixels wide, bar 0 is read at 32, bar 5 at 352 and bar 7 at 480.
  auto at_bar = [&](int bar) { return frame.around((2 * bar + 1) * frame.width / 16, frame.height / 2); };
  testing::Rgb white = at_bar(0), red = at_bar(5), black = at_bar(7);
  // Tone mapping may move the exact colours, so these lines ask for a wide gap between white and
  // black, and for red well above the other two channels.
  EXPECT_GT(white[1] - black[1], 120.0) << "contrast kept";
  EXPECT_GT(red[0] - std::max(red[1], red[2]), 100.0) << "saturation kept";
}

// ---------------------------------------------------------------------------------------------
// Timing.

TEST(RealFiles, UnevenlyTimedPhoneFramesStayInStepWithTheSound) {
  RenderSandbox sandbox;
  // One second of red at 30 fps, then a second and a half of blue at 10 fps.
  fs::path clip = sandbox.make_with_ffmpeg(
      "phone.mp4", {"-f", "lavfi", "-i",
                    "color=c=red:size=64x48:rate=30:duration=1[r];color=c=blue:size=64x48:rate=10:duration=1.5[b];"
                    "[r][b]concat=n=2:v=1:a=0",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2.5", "-fps_mode", "vfr",
                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
  auto source = stream_of(probe_streams(clip), "video");
  // With even timing the two rates agree and the test would prove nothing.
  ASSERT_NE(source["r_frame_rate"], source["avg_frame_rate"]) << "the fixture is not unevenly timed";

  auto result = render_full(sandbox, clip);
  ASSERT_TRUE(result.ok()) << result.error();
  auto output = probe_streams(result.value());
  auto picture = stream_of(output, "video");
  // The rate comes as a fraction in a string and is needed as a number to turn frame counts into
  // times.
  double rate = *media::parse_frame_rate(picture["r_frame_rate"].get<std::string>());
  auto colours = testing::frame_colours(result.value());
  // Walks past the frames whose blue is below their red; the index it stops at, divided by the
  // rate, is the time of the change. At 30 fps that should be frame 30, or 1.0 s. Had the 45
  // source frames been spread evenly over 2.5 s, that is at 18 fps, the change would come at 30 /
  // 18 = 1.67 s.
  std::size_t first_blue = 0;
  while (first_blue < colours.size() && colours[first_blue][2] < colours[first_blue][0]) ++first_blue;
  // If no frame turned blue, the index equals the count and the time worked out next would mean
  // nothing.
  ASSERT_LT(first_blue, colours.size());
  EXPECT_NEAR(static_cast<double>(first_blue) / rate, 1.0, 1.0 / rate + 0.01)
      << "the change from red to blue is where the sound has it";
  // Frame count over rate gives the picture's length: at 30 fps, 75 frames for 2.5 s. One frame of
  // rounding is allowed.
  EXPECT_NEAR(static_cast<double>(colours.size()) / rate, seconds(source["duration"]), 1.0 / rate + 0.01);
}

// A capture program writes a frame that did not change, or that it dropped, as an empty AVI chunk
// ("show the last picture again"): 44 frames in the index, 19 pictures. The picture keeps its 44
// frames and its length, in step with the sound.
TEST(RealFiles, HeldFramesOfACaptureKeepTheLengthAndTheSound) {
  RenderSandbox sandbox;
  // 1.468 s at 30000/1001 fps is 44 frames. The filter takes out 5 to 14 and 20 to 34, which is 10
  // + 15, and leaves 19. "passthrough" keeps the gaps in the timestamps, which the AVI writer
  // fills with empty chunks.
  fs::path capture = sandbox.make_with_ffmpeg(
      "held.avi", {"-f", "lavfi", "-i", "testsrc2=size=720x480:rate=30000/1001", "-f", "lavfi", "-i",
                   "sine=frequency=440:sample_rate=48000", "-t", "1.468", "-vf",
                   "select='not(between(n\\,5\\,14))*not(between(n\\,20\\,34))',setsar=10/11", "-fps_mode",
                   "passthrough", "-c:v", "dvvideo", "-pix_fmt", "yuv411p", "-c:a", "pcm_s16le"});
  auto source = stream_of(probe_streams(capture), "video");
  // The first number is what the file's index claims, the second what was really read. Both are
  // strings in the probe.
  ASSERT_EQ(source["nb_frames"], "44");
  ASSERT_EQ(source["nb_read_frames"], "19") << "the fixture has no held frames";

  auto result = render_full(sandbox, capture);
  ASSERT_TRUE(result.ok()) << result.error();
  auto output = probe_streams(result.value());
  auto picture = stream_of(output, "video");
  // A render that took just the 19 decoded pictures would lose 25 frames and run ahead of its
  // sound.
  EXPECT_EQ(picture["nb_read_frames"], "44");
  EXPECT_NEAR(seconds(picture["duration"]), seconds(source["duration"]), 1001.0 / 30000);
  EXPECT_NEAR(seconds(stream_of(output, "audio")["duration"]), seconds(source["duration"]), 0.05);
}

TEST(RealFiles, SmoothingToARateBelowTheSourceKeepsTheVideosLength) {
  RenderSandbox sandbox;
  // One second at 120 fps is about 120 frames. Smoothing to 60 has to come down to about 60;
  // writing all 120 at 60 fps would last two seconds.
  fs::path clip = sandbox.make_clip("fast.mp4", 32, 24, "120", 1.0, true);
  auto result = render_full(sandbox, clip, Render{std::string("fps60"), 2, 60.0, ""});
  ASSERT_TRUE(result.ok()) << result.error();
  auto picture = stream_of(probe_streams(result.value()), "video");
  EXPECT_EQ(picture["r_frame_rate"], "60/1");
  // Counts the frames really read, not the length the file states, and allows two frames either
  // way.
  EXPECT_NEAR(std::stod(picture["nb_read_frames"].get<std::string>()) / 60.0, 1.0, 2.0 / 60.0);
}

// ---------------------------------------------------------------------------------------------
// Nothing lost.

std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    // Matches the dot and hyphen form, so a finished result such as "clip_kestrova_20fps.mp4" does
    // not count as a leftover. Just the folder itself is searched, not those below it.
    if (name.find(".kestrova-") != std::string::npos) names.push_back(name);
  }
  return names;
}

TEST(RealFiles, AnOutputThatIsTheSourceIsRefusedBeforeAnyWork) {
  struct Spelling {
    std::string name;
    std::function<std::string(RenderSandbox&, const fs::path&)> output;
  };
  // The first three name the file by path; "./clip.mp4" does so when it resolves against the
  // sandbox root. The links have names of their own, and a hard link cannot be found out by
  // tidying the path: only the identity of the file shows it is the source.
  const std::vector<Spelling> spellings{
      {"the same path", [](RenderSandbox&, const fs::path& clip) { return clip.string(); }},
      {"./ relative", [](RenderSandbox&, const fs::path&) { return std::string("./clip.mp4"); }},
      {"through ..",
       [](RenderSandbox& s, const fs::path&) { return (s.root() / ".." / s.root().filename() / "clip.mp4").string(); }},
      {"a symbolic link",
       [](RenderSandbox& s, const fs::path& clip) {
         fs::create_symlink(clip, s.root() / "link.mp4");
         return (s.root() / "link.mp4").string();
       }},
      {"a hard link",
       [](RenderSandbox& s, const fs::path& clip) {
         fs::create_hard_link(clip, s.root() / "other-name.mp4");
         return (s.root() / "other-name.mp4").string();
       }},
  };
  for (const auto& spelling : spellings) {
    SCOPED_TRACE(spelling.name);
    RenderSandbox sandbox;
    fs::path clip = sandbox.make_clip("clip.mp4", 32, 24, "10", 0.5, true);
    std::string before = test_support::read_file(clip);
    // Must run after the clip exists, since two of the spellings create a link to it.
    std::string output = spelling.output(sandbox, clip);
    // The runner's log doubles as a witness: if the file is still absent after the call, no runner
    // wrote its arguments.
    sandbox.set_knob("STANDIN_ARGS_LOG", (sandbox.root() / "runner-args.txt").string());
    auto result = render_full(sandbox, clip, Render{std::string("vhs"), 2, std::nullopt, output});
    ASSERT_FALSE(result.ok());
    // The message repeats the path as the user wrote it, not in a resolved form.
    EXPECT_EQ(result.error(), "The output would overwrite the source video: " + output);
    EXPECT_EQ(test_support::read_file(clip), before);
    EXPECT_FALSE(fs::exists(sandbox.root() / "runner-args.txt")) << "no work was done";
    EXPECT_TRUE(sandbox.work_directories("kestrova_full_").empty());
    EXPECT_TRUE(leftovers(sandbox.root()).empty());
  }
}

TEST(RealFiles, AFailedOrCancelledRenderLeavesTheEarlierResultAlone) {
  struct Outcome {
    std::string name;
    // Called after the first good render, so the trouble it sets up hits the second one alone.
    std::function<void(RenderSandbox&)> arrange;
    std::string error;
  };
  // The clip has five frames, 0.5 s at 10 fps. The expected messages carry exact counts, so a
  // change to the clip or to how repeated frames are skipped changes these texts too.
  const std::vector<Outcome> outcomes{
      {"runner fails", [](RenderSandbox& s) { s.set_knob("STANDIN_FAIL_AFTER", "1"); },
       "AI upscaling process failed: [err] stand-in failure after 1 images"},
      // Two of the clip's five frames hold the picture of the frame before (the test pattern barely
      // moves at 32x24) and are not given to the runner: it is given three.
      {"runner writes a frame short", [](RenderSandbox& s) { s.set_knob("STANDIN_DROP_LAST", "1"); },
       "AI upscaling process failed: wrote 2 of 3 frames"},
      {"cancelled", [](RenderSandbox& s) { s.set_knob("STANDIN_DELAY", "0.3"); }, "Upscale cancelled by user"},
  };
  for (const auto& outcome : outcomes) {
    SCOPED_TRACE(outcome.name);
    RenderSandbox sandbox;
    fs::path clip = sandbox.make_clip("clip.mp4", 32, 24, "10", 0.5, true);
    auto first = render_full(sandbox, clip);
    ASSERT_TRUE(first.ok()) << first.error();
    // Read before the second render, as this copy is what proves the earlier file was not touched.
    std::string earlier = test_support::read_file(first.value());

    outcome.arrange(sandbox);
    auto cancel = sandbox.cancel_flag;
    // Calls the engine directly because it needs its own progress callback in place of the
    // sandbox's recorder. Source, scale, preset and empty output are the same as in the first
    // render, so both are after the same result.
    auto second = render_full_video(
        clip.string(), "", 2, false, std::string("vhs"), std::nullopt,
        [&](core::RenderProgress report) {
          // Waits for at least one upscaled frame, so the stop comes in the middle of the work and
          // not before it starts.
          if (outcome.name == "cancelled" && report.stage == "Upscaling frames..." && report.current_frame >= 1) {
            core::request_stop(cancel, core::StopRequest::Discard);
          }
        },
        cancel);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), outcome.error);
    EXPECT_EQ(test_support::read_file(first.value()), earlier);
    EXPECT_TRUE(leftovers(sandbox.root()).empty());
    // The work directory has to go on failure and on cancelling alike.
    EXPECT_TRUE(sandbox.work_directories("kestrova_full_").empty());
  }
}

TEST(RealFiles, AShortInterpolationIsAFailureNotAShortVideo) {
  RenderSandbox sandbox;
  fs::path clip = sandbox.make_clip("clip.mp4", 32, 24, "10", 1.0, false);
  sandbox.set_knob("STANDIN_DROP_LAST", "1");
  auto result = render_full(sandbox, clip, Render{std::string("fps60"), 2, 20.0, ""});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "RIFE frame interpolation encountered an error: wrote 19 of 20 frames");
  // The name a successful render would have used. Nothing may stand there, or a short video would
  // pass for a finished one.
  EXPECT_FALSE(fs::exists(sandbox.root() / "clip_kestrova_20fps.mp4"));
}

TEST(RealFiles, AnUnusableTargetRateIsRefusedBeforeAnyWork) {
  RenderSandbox sandbox;
  fs::path clip = sandbox.make_clip("clip.mp4", 32, 24, "10", 0.5, false);
  sandbox.set_knob("STANDIN_ARGS_LOG", (sandbox.root() / "runner-args.txt").string());
  // Takes the upper limit through the full render; the preview call below takes a rate under zero,
  // so both entry points are seen to check it.
  auto full = render_full(sandbox, clip, Render{std::string("fps60"), 2, 1000.0, ""});
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error(), "Invalid target frame rate 1000: choose a rate above 0 and at most 240 frames per second");
  auto preview = render_preview_clips(clip.string(), 0.0, 2, false, std::string("fps60"), -1.0, sandbox.recorder(),
                                      sandbox.cancel_flag);
  ASSERT_FALSE(preview.ok());
  EXPECT_TRUE(preview.error().starts_with("Invalid target frame rate -1")) << preview.error();
  EXPECT_FALSE(fs::exists(sandbox.root() / "runner-args.txt"));
  // The shorter prefix also covers the directories of full renders, which start with
  // "kestrova_full_".
  EXPECT_TRUE(sandbox.work_directories("kestrova_").empty());
}

TEST(RealFiles, AFailingToolSaysWhy) {
  RenderSandbox sandbox;
  fs::path clip = sandbox.make_clip("clip.mp4", 32, 24, "10", 0.5, false);
  // An ffmpeg in the tool directory is taken first: this one fails the way ffmpeg does.
  test_support::write_file(sandbox.tools() / "ffmpeg",
                           "#!/bin/sh\necho 'frame=    1 fps=0.0' >&2\n"
                           "printf '[mjpeg @ 0x1] Invalid data found\\r\\n\\n' >&2\nexit 1\n");
  // Without the execute bit the script could not be started, and the test would see a different
  // failure.
  fs::permissions(sandbox.tools() / "ffmpeg", fs::perms::owner_all);
  auto result = render_full(sandbox, clip);
  ASSERT_FALSE(result.ok());
  // Of all the script writes to its error output, just the last line with text should remain: the
  // progress line before it, the carriage return and the empty line after it must not reach the
  // user.
  EXPECT_EQ(result.error(), "Failed to extract all video frames: [mjpeg @ 0x1] Invalid data found");
}

}  // namespace
}  // namespace kestrova::render
