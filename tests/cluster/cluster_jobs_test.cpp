// What a cluster render trusts of the queue: nothing is submitted while the queue cannot be asked
// about the render's earlier jobs, and a job id names a render only when it is the user's own
// Kestrova job listed by the render folder its comment names. The queue's programs are small
// stand-ins on PATH that answer as squeue does.

#include <gtest/gtest.h>

#include <cstdlib>

#include "cluster/cluster_render.h"
#include "cluster/cluster_tasks.h"
#include "platform/file_system.h"
#include "render/render_job.h"
#include "support/environment_scope.h"
#include "support/media_clips.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace kestrova::cluster {
namespace {

namespace fs = std::filesystem;
using test_support::EnvironmentScope;
using test_support::TempFolder;

// A folder of stand-in programs put first on PATH for the test's lifetime.
class FakeQueue {
 public:
  FakeQueue() : path_("PATH", (folder_.path().string() + ":" + std::getenv("PATH"))) {}
  void program(const std::string& name, const std::string& script) {
    const fs::path file = folder_.path() / name;
    test_support::write_file(file, "#!/bin/sh\n" + script + "\n");
    fs::permissions(file, fs::perms::owner_all);
  }

 private:
  TempFolder folder_;
  EnvironmentScope path_;
};

render::RenderJob job_for(const fs::path& clip) {
  test_support::make_clip(clip, {});
  return render::make_full_render_job(clip.string(), "", render::RenderSettings{}).value();
}

TEST(ClusterSubmit, RefusesWhileTheQueueCannotBeAskedAboutEarlierJobs) {
  TempFolder world;
  FakeQueue queue;
  queue.program("squeue", "echo 'slurm_load_jobs error: Unable to contact slurm controller' >&2; exit 1");
  queue.program("sbatch", "echo submitted >> '" + (world.path() / "sbatch.log").string() + "'; echo 99");
  ClusterOptions options{.partition = std::nullopt, .work_dir = world.path() / "shared", .kestrova = "/usr/bin/kestrova"};
  auto job = job_for(world.path() / "clip.mp4");
  // An earlier submission whose jobs the queue may still run.
  auto plan = plan_shared_render(job).value();
  auto folder = SharedRenderFolder::create(world.path() / "shared", plan.key).value();
  ASSERT_TRUE(folder.save(plan, {"40", {"41"}, "42"}).ok());

  auto submitted = submit_cluster_render(job, options, cluster::slurm::Client{});
  ASSERT_FALSE(submitted.ok());
  EXPECT_EQ(submitted.error(),
            "Cannot ask the cluster's queue about the render's earlier jobs, so nothing was submitted: squeue failed: "
            "slurm_load_jobs error: Unable to contact slurm controller");
  EXPECT_FALSE(fs::exists(world.path() / "sbatch.log")) << "jobs were submitted twice";
  EXPECT_EQ(folder.jobs().all(), (std::vector<std::string>{"40", "41", "42"})) << "the earlier jobs were forgotten";
}

struct JobCase {
  const char* name;
  std::string user;     // "" for this user
  std::string job_name;
  bool listed;          // the comment's folder lists the job among its own
  bool accepted;
};

void PrintTo(const JobCase& c, std::ostream* out) { *out << c.name; }

class JobLookup : public ::testing::TestWithParam<JobCase> {};

TEST_P(JobLookup, AcceptsOnlyTheUsersOwnKestrovaJobOfThatRender) {
  const JobCase& c = GetParam();
  TempFolder world;
  FakeQueue queue;
  auto job = job_for(world.path() / "clip.mp4");
  auto plan = plan_shared_render(job).value();
  auto folder = SharedRenderFolder::create(world.path() / "shared", plan.key).value();
  ASSERT_TRUE(folder.save(plan, {"40", {c.listed ? "77" : "41"}, "42"}).ok());
  const std::string user = c.user.empty() ? platform::current_user_name() : c.user;
  queue.program("squeue", "echo '" + user + "|" + c.job_name + "|" + folder.path().string() + "'");

  auto found = find_cluster_render("77", cluster::slurm::Client{});
  if (c.accepted) {
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found.value().path(), folder.path());
  } else {
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error(), "Job 77 is not a Kestrova render of yours: name the render's folder");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, JobLookup,
    ::testing::Values(JobCase{"the_users_own_segment_job", "", "kestrova-segments", true, true},
                      JobCase{"another_users_job", "mallory", "kestrova-segments", true, false},
                      JobCase{"not_a_kestrova_job", "", "backup", true, false},
                      JobCase{"a_comment_naming_a_render_that_does_not_list_it", "", "kestrova-segments", false, false}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace kestrova::cluster
