/*
 * Checks the text exchanged with Slurm: the batch script and sbatch arguments written for it, and
 * the output of sbatch, squeue and sacct read back. The functions take and return plain values, so
 * no cluster is needed; only the batch script is really run, by sh. Array task numbers go through
 * the same compact range form, such as 0-3,7.
 */
#include "cluster/slurm.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/program_run.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace kestrova::cluster::slurm {
namespace {

using test_support::run_program;

// The batch script, run by a real shell, hands the program exactly the words it was given.
TEST(SlurmBatchScript, EveryWordReachesTheProgramAsItIs) {
  // Each word holds something a shell would split, expand or drop if it were left unquoted, down
  // to the empty word, which would vanish altogether.
  const std::vector<std::string> words = {
      "plain",       "two words", "it's", "'quoted'", "$HOME and `id` and $(id)", "semi;colon && rm -rf /nothing",
      "back\\slash", "new\nline", "*",    ""};
  test_support::TempFolder folder;
  // printf repeats its format for every remaining argument, so each word comes out in brackets on
  // its own line and an empty one shows as []. Words filled in through %s are not interpreted, so
  // the backslash stays.
  std::vector<std::string> command = {"printf", "[%s]\\n"};
  command.insert(command.end(), words.begin(), words.end());
  auto script = folder.path() / "job.sh";
  test_support::write_file(script, batch_script(command));
  auto run = run_program({"sh", script.string()});
  ASSERT_TRUE(run.exited && run.code == 0) << run.err;
  std::string expected;
  for (const auto& word : words) expected += "[" + word + "]\n";
  EXPECT_EQ(run.out, expected);
  // exec puts the program in the shell's place, so signals reach it directly and its exit status
  // is the script's.
  EXPECT_TRUE(batch_script({"x"}).starts_with("#!/bin/sh\nexec 'x'"));
}

TEST(SlurmRanges, CompactAndExpandAreInverse) {
  struct Case {
    std::vector<std::uint32_t> numbers;
    std::string text;
  };
  // The cases cover a single number, one run, runs mixed with single numbers, numbers with gaps
  // that must not be joined, and a run where the count of digits changes.
  const Case cases[] = {{{0}, "0"},
                        {{0, 1, 2, 3}, "0-3"},
                        {{0, 1, 2, 3, 7, 9, 10, 11, 12}, "0-3,7,9-12"},
                        {{5, 7, 9}, "5,7,9"},
                        {{999, 1000}, "999-1000"}};
  for (const auto& c : cases) {
    EXPECT_EQ(compact_ranges(c.numbers), c.text);
    auto expanded = expand_ranges(c.text);
    ASSERT_TRUE(expanded) << c.text;
    EXPECT_EQ(*expanded, c.numbers) << c.text;
  }
  // Refused are empty parts, open or reversed ranges, numbers out of order or given twice (1-2,2),
  // and a range of 100 million numbers, which would otherwise be expanded in memory.
  for (const char* bad : {"", "a", "3-1", "1,,2", "1-", "-4", "4,2", "1-2,2", "0-99999999"}) {
    EXPECT_FALSE(expand_ranges(bad)) << bad;
  }
}

// Twelve tasks become --array=0-11, since segments count from 0. In the log's name Slurm replaces
// %A with the array's job id and %a with the task's number, so each task has its own log.
TEST(SlurmSubmission, AskForAnArrayAndADependentJobWithParsableOutput) {
  Submission segments{.name = "kestrova-segments",
                      .comment = "/shared/work/kestrova-1",
                      .partition = "gpu",
                      .array = 12,
                      .after_ok = {},
                      .log = "/shared/work/kestrova-1/logs/segments-%A-%a.log",
                      .requeue = true,
                      .exclusive = true};
  EXPECT_EQ(sbatch_arguments(segments, "/shared/work/kestrova-1/segments-1.sh"),
            (Arguments{"--parsable", "--job-name=kestrova-segments",
                       "--output=/shared/work/kestrova-1/logs/segments-%A-%a.log", "--comment=/shared/work/kestrova-1",
                       "--partition=gpu", "--array=0-11", "--requeue", "--exclusive",
                       "/shared/work/kestrova-1/segments-1.sh"}));
  // Options that are not set add no argument. With dependencies comes --kill-on-invalid-dep=yes,
  // so that the job is ended when one of them fails instead of waiting in the queue for ever.
  Submission assembly{.name = "kestrova-assemble",
                      .comment = "/w",
                      .partition = std::nullopt,
                      .array = std::nullopt,
                      .after_ok = {"41", "42"},
                      .log = "/w/logs/assemble-%j.log",
                      .requeue = false,
                      .exclusive = false};
  EXPECT_EQ(sbatch_arguments(assembly, "/w/assemble.sh"),
            (Arguments{"--parsable", "--job-name=kestrova-assemble", "--output=/w/logs/assemble-%j.log", "--comment=/w",
                       "--dependency=afterok:41:42", "--kill-on-invalid-dep=yes", "--no-requeue", "/w/assemble.sh"}));
}

// With --parsable sbatch prints the id alone or "id;cluster"; the part after the semicolon is
// dropped.
TEST(SlurmOutput, JobIdsFromSbatch) {
  EXPECT_EQ(parse_job_id("123\n"), "123");
  EXPECT_EQ(parse_job_id("4711;big-cluster\n"), "4711");
  EXPECT_FALSE(parse_job_id(""));
  EXPECT_FALSE(parse_job_id("sbatch: error: Batch job submission failed\n"));
}

// Waiting array tasks share one line: [4-9%2] is six tasks, the %2 being only the limit on how
// many run at once, and [0,2,5-6] is four. The line without fields is skipped, so six lines give
// five states.
TEST(SlurmOutput, QueueLinesCountArrayTasks) {
  auto states = parse_squeue(
      "12_[4-9%2]|PENDING|JobArrayTaskLimit\n"
      "12_3|RUNNING|None\n"
      "12_0|COMPLETED|None\n"
      "13|PENDING|Dependency\n"
      "14_[0,2,5-6]|PENDING|Priority\n"
      "garbage\n");
  ASSERT_EQ(states.size(), 5u);
  EXPECT_EQ(states[0].job, "12");
  EXPECT_EQ(states[0].tasks, 6u);
  EXPECT_EQ(states[0].state, "PENDING");
  EXPECT_EQ(states[1].tasks, 1u);
  EXPECT_EQ(states[1].state, "RUNNING");
  EXPECT_EQ(states[3].job, "13");
  EXPECT_EQ(states[3].reason, "Dependency");
  EXPECT_EQ(states[4].tasks, 4u);
}

// The .batch line is a step inside task 20_0 and would count that task twice, so it is left out.
// "CANCELLED by 0" is cut to its first word for comparing, and the exit code is kept as the
// reason.
TEST(SlurmOutput, AccountingKeepsAllocationsAndFirstWordOfTheState) {
  auto states = parse_sacct(
      "20_0|COMPLETED|0:0\n"
      "20_0.batch|COMPLETED|0:0\n"
      "20_1|NODE_FAIL|0:0\n"
      "21|CANCELLED by 0|0:15\n");
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[1].state, "NODE_FAIL");
  EXPECT_EQ(states[2].state, "CANCELLED");
  EXPECT_EQ(states[2].reason, "0:15");
}

// An empty state counts as ended, so a job with no known state is not waited for.
TEST(SlurmStates, ActiveOnesStillHaveWorkAhead) {
  for (const char* active : {"PENDING", "RUNNING", "COMPLETING", "REQUEUED", "SUSPENDED", "CONFIGURING"}) {
    EXPECT_TRUE(is_active(active)) << active;
  }
  for (const char* ended :
       {"COMPLETED", "FAILED", "CANCELLED", "NODE_FAIL", "PREEMPTED", "TIMEOUT", "OUT_OF_MEMORY", "BOOT_FAIL", ""}) {
    EXPECT_FALSE(is_active(ended)) << ended;
  }
}

}  // namespace
}  // namespace kestrova::cluster::slurm
