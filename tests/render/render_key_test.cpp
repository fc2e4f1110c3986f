// The keys that name a render's kept work. Keys already written in users' state folders and shared
// render folders must keep matching, so the text of the key of a given job is pinned here, and so
// is the folder name made from it.

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "render/render_key.h"
#include "render/render_state.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace kestrova::render {
namespace {

namespace fs = std::filesystem;

// One job with the tails of its two keys. The head holds the path, size and time of a temporary
// file, which change from run to run, so the test builds that part itself.
struct KeyCase {
  const char* name;
  RenderSettings settings;
  // Passed to the key functions beside the job, as it is no part of the settings. False leaves no
  // trace in the key's text.
  bool film = false;
  // The key's text after the source's own facts.
  const char* local_settings;
  const char* shared_settings;  // with 12 frames a segment
};

// The scale is not a parameter: it keeps its default, which the expected texts pin as 2.
RenderSettings settings_of(std::optional<std::string> preset, std::optional<double> target_fps, bool deinterlace,
                           std::optional<std::uint32_t> segment_frames, bool reuse = true) {
  RenderSettings settings;
  settings.preset = std::move(preset);
  settings.target_fps = target_fps;
  settings.deinterlace = deinterlace;
  settings.segment_frames = segment_frames;
  settings.reuse_held_pictures = reuse;
  return settings;
}

class RenderKeys : public ::testing::TestWithParam<KeyCase> {
 protected:
  // Members are ready before this body runs, so `source_` already has its path; the file must
  // exist before its identity can be read.
  RenderKeys() { test_support::write_file(source_, "not a video, but a file with an identity"); }

  std::string source_text() const { return fs::absolute(source_).lexically_normal().string(); }
  platform::FileIdentity identity() const { return platform::identify_file(source_).value(); }

  // Declared before `source_`, whose initial value is built from it.
  test_support::TempFolder folder_;
  fs::path source_ = folder_ / "tape.avi";
};

TEST_P(RenderKeys, KeepTheirText) {
  const KeyCase& c = GetParam();
  auto job = make_full_render_job(source_.string(), "", c.settings);
  ASSERT_TRUE(job.ok()) << job.error();
  const platform::FileIdentity file = identity();
  // The path is pasted in as it stands, so it must contain nothing that JSON would escape, such as
  // a quote or a backslash.
  const std::string engine = R"({"engine":"kestrova-segments-2","source":")" + source_text() + "\",";

  auto local = local_render_key(job.value(), c.film);
  ASSERT_TRUE(local);
  // Compared as text and not as JSON values, so a change in the order or the formatting of the
  // fields fails too.
  EXPECT_EQ(core::to_json_text(*local),
            engine + R"("identity":{"device":)" + std::to_string(file.device) +
                ",\"inode\":" + std::to_string(file.inode) + ",\"size\":" + std::to_string(file.size) +
                ",\"modified_ns\":" + std::to_string(file.modified_ns) + "}," + c.local_settings);

  // The shared key leaves out device and inode, which can differ between machines that see the
  // same folder. The 12 given here replaces the job's own segment length, be it null or 30.
  auto shared =
      render_key(job.value(), {.identity = SourceIdentity::SharedFolder, .segment_frames = 12, .film = c.film});
  ASSERT_TRUE(shared);
  EXPECT_EQ(core::to_json_text(*shared), engine + "\"size\":" + std::to_string(file.size) + ",\"modified_ns\":" +
                                             std::to_string(file.modified_ns) + "," + c.shared_settings);
}

// `film` and `reuse` are written only when they differ from false and true: the third case has
// both, the other two neither. The case names become test names, so they keep to letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Jobs, RenderKeys,
    ::testing::Values(
        KeyCase{"upscale", settings_of("vhs", std::nullopt, true, std::nullopt), false,
                R"("preset":"vhs","scale":2,"deinterlace":true,"target_fps":null,"segment_frames":null})",
                R"("preset":"vhs","scale":2,"deinterlace":true,"target_fps":null,"segment_frames":12})"},
        KeyCase{"smoothing_with_segments", settings_of("fps60", 59.94, false, 30), false,
                R"("preset":"fps60","scale":2,"deinterlace":false,"target_fps":59.94,"segment_frames":30})",
                R"("preset":"fps60","scale":2,"deinterlace":false,"target_fps":59.94,"segment_frames":12})"},
        KeyCase{"film_every_frame_restored", settings_of("anime", std::nullopt, true, std::nullopt, false), true,
                R"("preset":"anime","scale":2,"deinterlace":true,"target_fps":null,"segment_frames":null,)"
                R"("film":true,"reuse":false})",
                R"("preset":"anime","scale":2,"deinterlace":true,"target_fps":null,"segment_frames":12,)"
                R"("film":true,"reuse":false})"}),
    [](const auto& test) { return std::string(test.param.name); });

// The key is fixed text with no file behind it, so the name is the same on every machine. If it
// changed, work kept under the old name would no longer be found.
TEST(RenderKeyFolders, AreNamedAsBefore) {
  const core::Json key = core::Json::parse(
      R"({"engine":"kestrova-segments-2","source":"/videos/tape.avi","identity":{"device":2049,"inode":131,)"
      R"("size":5000,"modified_ns":1700000000000000000},"preset":"vhs","scale":2,"deinterlace":true,)"
      R"("target_fps":null,"segment_frames":null})");
  EXPECT_EQ(key_folder_name(key), "3f9e2373dd51216e");
}

}  // namespace
}  // namespace kestrova::render
