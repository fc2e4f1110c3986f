/*
 * Checks the folder through which the separate processes of a cluster render pass on their plan,
 * job ids, finished pieces, failures and final result. A folder is created from the plan's key and
 * can be opened by its path once a plan has been saved in it. What counts as finished or missing
 * is worked out from the files found there. Each test works in temporary folders of its own with
 * the same sample plan, so none depends on another.
 */
#include "cluster/shared_render.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_folder.h"
#include "support/test_files.h"

namespace kestrova::cluster {
namespace {

using test_support::TempFolder;
using test_support::write_file;

// The counts must agree with each other: 30 frames in segments of 8 are 8, 8, 8 and 6, so four
// segments. The same choices stand in the key and in the settings, and a change to one needs the
// same change in the other.
SharedRenderPlan four_segments() {
  SharedRenderPlan plan;
  // The settings are the key's.
  plan.key = core::Json{{"engine", "kestrova-segments-2"},
                        {"source", "/videos/tape.avi"},
                        {"size", 5000},
                        {"modified_ns", 1700000000000000000},
                        {"preset", "vhs"},
                        {"scale", 2},
                        {"deinterlace", false},
                        {"target_fps", 59.94},
                        {"segment_frames", 8},
                        {"reuse", false}};
  plan.source = "/videos/tape.avi";
  plan.output = "/videos/tape_kestrova_vhs_2x.mp4";
  plan.settings.scale = 2;
  plan.settings.preset = "vhs";
  plan.settings.target_fps = 59.94;
  plan.settings.segment_frames = 8;
  plan.settings.reuse_held_pictures = false;
  plan.segment_frames = 8;
  plan.total_frames = 30;
  plan.segments = 4;
  plan.total_outputs = 30;
  return plan;
}

TEST(SharedRenderFolder, PlanAndJobsComeBackAsWritten) {
  TempFolder work;
  auto folder = SharedRenderFolder::create(work.path(), four_segments().key);
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_TRUE(folder.value().path().filename().string().starts_with("kestrova-"));
  EXPECT_FALSE(SharedRenderFolder::open(folder.value().path()).ok()) << "no plan written yet";
  // The three parts are the extraction's job, the segments' jobs and the assembly's job. There are
  // two segment jobs because a render may submit its segments in more than one go.
  ASSERT_TRUE(folder.value().save(four_segments(), {"40", {"41", "43"}, "44"}).ok());

  auto opened = SharedRenderFolder::open(folder.value().path());
  ASSERT_TRUE(opened.ok()) << opened.error();
  auto plan = opened.value().plan();
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->key, four_segments().key);
  EXPECT_EQ(plan->output, "/videos/tape_kestrova_vhs_2x.mp4");
  EXPECT_EQ(plan->settings.preset, "vhs");
  // Compared exactly: the rate must come back from the file as the same double.
  EXPECT_EQ(plan->settings.target_fps, 59.94);
  EXPECT_FALSE(plan->settings.deinterlace);
  EXPECT_FALSE(plan->settings.reuse_held_pictures) << "--no-reuse reaches the cluster's tasks";
  EXPECT_EQ(plan->segments, 4u);
  // all() gives the ids in the order of the work: extraction, segments, assembly.
  EXPECT_EQ(opened.value().jobs().all(), (std::vector<std::string>{"40", "41", "43", "44"}));
}

// The render's folder is the user's alone: made private, and an existing one that others could
// have planted or can write to is refused (its plan names the file the assembly writes).
TEST(SharedRenderFolder, IsPrivateAndRefusesAFolderOthersControl) {
  TempFolder work;
  auto made = SharedRenderFolder::create(work.path(), four_segments().key);
  ASSERT_TRUE(made.ok()) << made.error();
  // Exactly 0700 is asked for, on the logs folder too, whatever umask the tests run under.
  for (const auto& folder : {made.value().path(), made.value().logs()}) {
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
  }
  EXPECT_TRUE(SharedRenderFolder::create(work.path(), four_segments().key).ok()) << "the user's own folder is reused";

  // One way of planting a folder before the render makes it. The plant functions are lambdas
  // without captures, so they fit a plain function pointer; why is the end of the expected
  // message.
  struct Planted {
    const char* name;
    void (*plant)(const fs::path& render_folder, const fs::path& elsewhere);
    const char* why;
  };
  const Planted cases[] = {
      {"a symbolic link", [](const fs::path& folder, const fs::path& elsewhere) {
         fs::create_directory_symlink(elsewhere, folder);
       }, "it is a symbolic link"},
      {"writable by everyone", [](const fs::path& folder, const fs::path&) {
         // Made first and opened up in a second step, because the umask would take the write bits
         // away from a mode given at creation.
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms::all);
       }, "others can write to it"},
      {"writable by its group", [](const fs::path& folder, const fs::path&) {
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all);
       }, "others can write to it"},
      {"another user's", [](const fs::path& folder, const fs::path&) {
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms::owner_all);
         if (::chown(folder.c_str(), 65534, 65534) != 0) throw std::runtime_error("chown needs root");
       }, "it belongs to another user"},
  };
  for (const auto& c : cases) {
    // The folder's name follows from the key and is the same in every case, so each case needs a
    // shared folder of its own.
    TempFolder shared;
    // Must be the very path create() will choose, or it would make a new folder beside the planted
    // one and refuse nothing.
    const fs::path planted = shared.path() / ("kestrova-" + render::key_folder_name(four_segments().key));
    if (std::string(c.name) == "another user's" && ::geteuid() != 0) continue;  // only root can give a folder away
    c.plant(planted, shared.path() / "elsewhere");
    // The link's target is made after the link, so that by the time of create() the link leads to
    // a real folder and is refused for being a link, not for being broken.
    fs::create_directories(shared.path() / "elsewhere");
    auto refused = SharedRenderFolder::create(shared.path(), four_segments().key);
    ASSERT_FALSE(refused.ok()) << c.name;
    EXPECT_EQ(refused.error(), "Refusing the render folder " + planted.string() + ": " + c.why) << c.name;
  }
}

TEST(SharedRenderFolder, OnlyARecordWithItsPieceCountsAsFinished) {
  TempFolder work;
  auto folder = SharedRenderFolder::create(work.path(), four_segments().key).value();
  // Segment 1: piece and record. Segment 3: record whose piece is gone. Segment 2: a piece still
  // being written under another name. Strays of other kinds are ignored.
  write_file(folder.piece_path(0), "piece");
  ASSERT_TRUE(folder.record_piece({0, 0, 8, 8, false}).ok());
  // Indexes count from 0, so index 2 is the third segment, whose frames start at 2 * 8 = 16.
  ASSERT_TRUE(folder.record_piece({2, 16, 8, 8, false}).ok());
  write_file(folder.piece_path(1).string() + ".node7-123.part", "half");
  write_file(folder.path() / "piece_12.json", "{}");
  // The right name for index 3 but no readable record: it is passed over without an error, and
  // segment 3 stays missing.
  write_file(folder.path() / "piece_000003.json", "not json");

  auto finished = folder.finished();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].index, 0u);
  EXPECT_EQ(finished[0].count, 8u);
  // Whatever the plan's four segments lack in finished() is missing: only index 0 has both files,
  // which leaves 1, 2 and 3.
  EXPECT_EQ(folder.missing(four_segments()), (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST(SharedRenderFolder, FailuresAndTheResultAreKeptUntilCleared) {
  TempFolder work;
  auto folder = SharedRenderFolder::create(work.path(), four_segments().key).value();
  ASSERT_TRUE(folder.record_failure(2, {"AI upscaling process failed: [err] out of memory", 3}).ok());
  // A map by segment index. The size is checked first because failures[2] would add an empty entry
  // if there were none.
  auto failures = folder.failures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[2].error, "AI upscaling process failed: [err] out of memory");
  EXPECT_EQ(failures[2].attempts, 3u);
  folder.clear_failure(2);
  EXPECT_TRUE(folder.failures().empty());

  EXPECT_FALSE(folder.result());
  ASSERT_TRUE(folder.record_result({false, "", "Failed to encode final video: disk full"}).ok());
  ASSERT_TRUE(folder.result());
  // A failed render is still a result. An absent one means that no end has been recorded, so the
  // two must not be confused.
  EXPECT_FALSE(folder.result()->ok);
  EXPECT_EQ(folder.result()->error, "Failed to encode final video: disk full");
  folder.clear_result();
  EXPECT_FALSE(folder.result());
}

}  // namespace
}  // namespace kestrova::cluster
