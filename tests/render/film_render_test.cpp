// Film on NTSC tape restored at its own 23.976 frames: a progressive film clip pulled down to
// 29.97 interlaced frames by ffmpeg, with its sound, rendered with deinterlacing on. The runner is
// given four frames of every five, the output is as long as the source and in step with its
// sound, and it is closer to the film than the frame-by-frame deinterlaced render.

#include <gtest/gtest.h>

#include <regex>

#include "platform/child_process.h"
#include "render/render_engine.h"
#include "render/render_plan.h"
#include "render_sandbox.h"

namespace kestrova::render {
namespace {

namespace fs = std::filesystem;
using testing::probe_streams;
using testing::RenderSandbox;
using testing::run_ffmpeg;
using testing::stream_of;

// The durations arrive as JSON strings, so they are taken as text and then parsed; a field that is
// missing or holds a number makes get throw.
double number(const core::Json& value) { return std::stod(value.get<std::string>()); }

struct Fixture {
  fs::path film;       // the progressive original, 23.976
  fs::path on_tape;    // pulled down to 29.97 interlaced, with sound
  fs::path camcorder;  // interlaced video whose every field is its own moment
};

// The film has to be written first, because the tape is made from it. The camcorder clip comes
// from its own source and shares only the interlaced encoder options.
Fixture make_fixture(RenderSandbox& sandbox) {
  Fixture made{sandbox.root() / "film.mkv", sandbox.root() / "tape.mkv", sandbox.root() / "camcorder.mkv"};
  // 3.003 seconds at 24000/1001 is exactly 72 frames. FFV1 is lossless, so the film can serve as
  // the reference for closeness_to_film.
  run_ffmpeg({"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=24000/1001", "-t", "3.003",
              "-pix_fmt", "yuv420p", "-c:v", "ffv1", made.film.string()});
  const std::vector<std::string> interlaced{"-c:v", "mpeg2video", "-q:v", "2", "-flags", "+ilme+ildct", "-top", "1"};
  // The 2:3 pattern shows film frames for two and three fields in turn, so four film frames fill
  // ten fields, or five tape frames: 72 become 90 at 30000/1001.
  std::vector<std::string> tape{"-v",
                                "error",
                                "-y",
                                "-i",
                                made.film.string(),
                                "-f",
                                "lavfi",
                                "-i",
                                "sine=frequency=440:sample_rate=48000:duration=3.003",
                                "-vf",
                                "telecine=pattern=23",
                                "-r",
                                "30000/1001"};
  tape.insert(tape.end(), interlaced.begin(), interlaced.end());
  tape.insert(tape.end(), {"-c:a", "pcm_s16le", made.on_tape.string()});
  run_ffmpeg(tape);
  // The source runs at 60000/1001, and tinterlace weaves two successive pictures into the two
  // fields of one frame. 180 pictures give 90 frames, none of which repeats a field as the tape
  // does.
  std::vector<std::string> camcorder{"-v",
                                     "error",
                                     "-y",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc2=size=160x120:rate=60000/1001",
                                     "-t",
                                     "3.003",
                                     "-vf",
                                     "tinterlace=mode=interleave_top,setfield=tff"};
  camcorder.insert(camcorder.end(), interlaced.begin(), interlaced.end());
  camcorder.push_back(made.camcorder.string());
  run_ffmpeg(camcorder);
  return made;
}

// How close a render is to the film, frame against the film frame shown at the same moment
// (PSNR in dB, the render shrunk back to the film's size).
double closeness_to_film(const fs::path& rendered, double rendered_rate, const fs::path& film) {
  // A render at 24000/1001 gets a step of 10010, the same as the film's, so the frames pair one to
  // one. At 30000/1001 the step is 8008, and five rendered frames span the same time as four film
  // frames (40040).
  std::string rendered_step = std::to_string(240000.0 / rendered_rate);
  std::string graph = "[0]scale=160:120:flags=area,settb=1/240000,setpts=N*" + rendered_step +
                      "/TB[a];[1]settb=1/240000,setpts=N*10010/TB[b];[a][b]psnr";
  auto run = platform::run_and_capture({.program = "ffmpeg",
                                        .args = {"-hide_banner", "-nostdin", "-i", rendered.string(), "-i",
                                                 film.string(), "-lavfi", graph, "-f", "null", "-"}});
  // A film render that could not be measured scores 0 dB and so fails the 32 dB floor in the test.
  if (!run) return 0.0;
  std::smatch found;
  const std::string& err = run.value().err;
  if (!std::regex_search(err, found, std::regex("average:([0-9.]+)"))) return 0.0;
  return std::stod(found[1].str());
}

// What one render gave: output stays empty when the render failed, which is what the tests check
// before they probe it.
struct Rendered {
  std::string output;
  std::vector<std::string> notices;
};

// Renders the source with deinterlacing on, ivtc being the one setting that differs between calls.
// An ASSERT cannot be used in a function that returns a value, so a failure is recorded with
// EXPECT and an empty output is handed back for the caller to stop on.
Rendered render(RenderSandbox& sandbox, const fs::path& source, const std::string& folder, bool ivtc) {
  RenderSettings settings;
  settings.deinterlace = true;
  settings.ivtc = ivtc;
  settings.preset = "vhs";
  fs::create_directories(sandbox.root() / folder);
  auto job = make_full_render_job(source.string(), (sandbox.root() / folder).string() + "/", settings);
  EXPECT_TRUE(job.ok()) << job.error();
  Rendered rendered;
  if (!job.ok()) return rendered;
  auto output =
      render_full(job.value(), RenderCallbacks{sandbox.recorder(),
                                               [&](const std::string& text) { rendered.notices.push_back(text); },
                                               sandbox.cancel_flag});
  EXPECT_TRUE(output.ok()) << output.error();
  if (output.ok()) rendered.output = output.value();
  return rendered;
}

// Looks for the whole text, not a part of it.
bool has_notice(const Rendered& rendered, const std::string& text) {
  return std::find(rendered.notices.begin(), rendered.notices.end(), text) != rendered.notices.end();
}

// Renders the same tape twice, with ivtc and without. The first render must have the film's frame
// count and rate, and the second is the yardstick that shows the gain in PSNR.
TEST(FilmOnTapeRender, GetsItsOwnFramesBackInStepWithItsSound) {
  RenderSandbox sandbox;
  Fixture fixture = make_fixture(sandbox);
  Rendered film = render(sandbox, fixture.on_tape, "film", true);
  ASSERT_FALSE(film.output.empty());
  EXPECT_TRUE(has_notice(film, kFilmNotice));

  auto source = probe_streams(fixture.on_tape);
  auto probe = probe_streams(film.output);
  auto video = stream_of(probe, "video");
  auto sound = stream_of(probe, "audio");
  ASSERT_FALSE(video.is_null());
  ASSERT_FALSE(sound.is_null());
  EXPECT_EQ(video["r_frame_rate"], "24000/1001");
  // 90 frames on tape: the runner restored four of every five.
  EXPECT_EQ(stream_of(source, "video")["nb_read_frames"], "90");
  // 90 * 4 / 5 = 72, the number of frames the film had before the pulldown.
  EXPECT_EQ(video["nb_read_frames"], "72");
  EXPECT_EQ(sandbox.reports().back().current_frame, 72u);
  // One film frame, about 42 ms, is the tolerance. 72 frames at 24000/1001 last 3.003 seconds just
  // as 90 at 30000/1001 do, so dropping frames without changing the rate would miss by far more.
  const double frame = 1001.0 / 24000.0;
  EXPECT_NEAR(number(video["duration"]), number(source["format"]["duration"]), frame);
  EXPECT_NEAR(number(sound["duration"]), number(video["duration"]), frame);

  // With ivtc off the same tape keeps its 90 frames and gives no film notice.
  Rendered deinterlaced = render(sandbox, fixture.on_tape, "deinterlaced", false);
  ASSERT_FALSE(deinterlaced.output.empty());
  EXPECT_FALSE(has_notice(deinterlaced, kFilmNotice));
  EXPECT_EQ(stream_of(probe_streams(deinterlaced.output), "video")["nb_read_frames"], "90");

  double film_psnr = closeness_to_film(film.output, 24000.0 / 1001.0, fixture.film);
  double deinterlaced_psnr = closeness_to_film(deinterlaced.output, 30000.0 / 1001.0, fixture.film);
  std::printf("closeness to the film: %.2f dB given back its frames, %.2f dB deinterlaced\n", film_psnr,
              deinterlaced_psnr);
  // The floor catches a film render that is poor in itself; the 3 dB margin below catches one that
  // is no real improvement on plain deinterlacing.
  EXPECT_GT(film_psnr, 32.0);
  EXPECT_GT(film_psnr, deinterlaced_psnr + 3.0);
}

// The counterpart of the tape test: ivtc is on here too, but this clip has no pulldown to undo, so
// dropping one frame in five would lose real motion. Rate, count and the absent notice together
// show that nothing was dropped.
TEST(FilmOnTapeRender, InterlacedVideoKeepsEveryFrame) {
  RenderSandbox sandbox;
  Fixture fixture = make_fixture(sandbox);
  Rendered video = render(sandbox, fixture.camcorder, "video", true);
  ASSERT_FALSE(video.output.empty());
  EXPECT_FALSE(has_notice(video, kFilmNotice));
  auto stream = stream_of(probe_streams(video.output), "video");
  EXPECT_EQ(stream["r_frame_rate"], "30000/1001");
  EXPECT_EQ(stream["nb_read_frames"], "90");
}

// Leaves ivtc unset, so unlike the render helper this test also depends on the setting's default.
TEST(FilmOnTapeRender, ThePreviewShowsTheFilmsFramesToo) {
  RenderSandbox sandbox;
  Fixture fixture = make_fixture(sandbox);
  RenderSettings settings;
  settings.deinterlace = true;
  settings.preset = "vhs";
  auto job = make_preview_job(fixture.on_tape.string(), 0.0, settings);
  ASSERT_TRUE(job.ok()) << job.error();
  std::vector<std::string> notices;
  auto preview = render_preview(
      job.value(), RenderCallbacks{sandbox.recorder(), [&](const std::string& text) { notices.push_back(text); },
                                   sandbox.cancel_flag});
  ASSERT_TRUE(preview.ok()) << preview.error();
  // Comparing the whole list demands that the notice comes exactly once and that no other comes
  // with it.
  EXPECT_EQ(notices, std::vector<std::string>{kFilmNotice});
  // The untouched clip must be brought to film frames as well, or the two clips of the preview
  // would not match frame for frame. 72 frames are the whole 3.003 seconds of tape.
  for (const std::string& clip : {preview.value().original_path, preview.value().enhanced_path}) {
    auto stream = stream_of(probe_streams(clip), "video");
    EXPECT_EQ(stream["r_frame_rate"], "24000/1001") << clip;
    EXPECT_EQ(stream["nb_read_frames"], "72") << clip;
  }
}

}  // namespace
}  // namespace kestrova::render
