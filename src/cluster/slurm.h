#pragma once
// The cluster's workload manager, driven through its own programs (sbatch, squeue, sacct,
// scancel) and their parsable output formats; no library of its own is linked. The command lines
// and the parsing are plain functions, so they can be checked without a cluster.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kestrova::cluster::slurm {

namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

// One word for a POSIX shell, whatever it holds: single-quoted, with its own single quotes spelled
// '\'' — a path with spaces, quotes, `$` or `;` stays one argument and runs nothing.
std::string shell_quoted(std::string_view word);

// A batch script that runs one program with its arguments, each quoted.
std::string batch_script(const std::vector<std::string>& command);

// "0-3,7,9-12": numbers in increasing order, runs joined. And back: none when the text is not such
// a list.
std::string compact_ranges(const std::vector<std::uint32_t>& numbers);
std::optional<std::vector<std::uint32_t>> expand_ranges(std::string_view text);

struct Submission {
  std::string name;                      // the job's name in the queue
  std::string comment;                   // kept with the job: the render's folder
  std::optional<std::string> partition;  // none: the cluster's default
  std::optional<std::uint32_t> array;    // tasks 0 .. array-1, one per segment
  std::vector<std::string> after_ok;     // jobs that must all succeed first
  fs::path log;                          // the job's output ("%a" is the task's number)
  bool requeue = false;                  // start again after a node failure or pre-emption
  bool exclusive = false;                // the whole machine: the runners use every core
};

Arguments sbatch_arguments(const Submission& submission, const fs::path& script);

// The job id from `sbatch --parsable` output ("123" or "123;cluster").
std::optional<std::string> parse_job_id(std::string_view output);

// One line of squeue or sacct: a job, one task of an array, or a range of an array's tasks not
// started yet ("123_[4-9%2]").
struct TaskState {
  std::string job;          // "123"
  std::uint32_t tasks = 1;  // how many tasks the line stands for
  std::string state;        // PENDING, RUNNING, COMPLETED, FAILED, CANCELLED, NODE_FAIL, ...
  std::string reason;       // squeue: why it waits; sacct: the exit code
};

// squeue --noheader --states=all --jobs=... --format=%i|%T|%r
Arguments squeue_arguments(const std::vector<std::string>& jobs);
std::vector<TaskState> parse_squeue(std::string_view output);

// sacct --noheader --parsable2 --allocations --jobs=... --format=JobID,State,ExitCode
Arguments sacct_arguments(const std::vector<std::string>& jobs);
std::vector<TaskState> parse_sacct(std::string_view output);

Arguments scancel_arguments(const std::vector<std::string>& jobs);

// A job as squeue describes it (--format=%u|%j|%k).
struct JobFacts {
  std::string user;
  std::string name;
  std::string comment;
};
std::optional<JobFacts> parse_job_facts(std::string_view output);

// A state in which a task still has work ahead of it.
bool is_active(std::string_view state);

// The programs themselves.
class Client {
 public:
  // Submits a batch script; the job id, or sbatch's own reason.
  core::Result<std::string> submit(const Submission& submission, const fs::path& script) const;
  // What the queue knows of the jobs (finished ones only for a while); the error is squeue's.
  core::Result<std::vector<TaskState>> queue(const std::vector<std::string>& jobs) const;
  // What the accounting knows of the jobs; none where the cluster keeps no accounting.
  std::optional<std::vector<TaskState>> accounting(const std::vector<std::string>& jobs) const;
  core::Status cancel(const std::vector<std::string>& jobs) const;
  // Who submitted the job, its name and the comment it was submitted with, while the queue knows it.
  std::optional<JobFacts> facts_of(const std::string& job) const;
};

}  // namespace kestrova::cluster::slurm
