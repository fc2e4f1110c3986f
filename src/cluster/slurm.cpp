/*
 * Runs sbatch, squeue, sacct and scancel as child processes and turns their text output into
 * values. A Client call builds an argument list, runs the program with its output captured, then
 * either parses stdout or ends in an error or an empty optional. The squeue and sacct listings
 * share one line parser that relies on the field order their argument builders ask for, so a
 * format string and its parser must change together. Nothing is remembered between calls.
 */
#include "cluster/slurm.h"

#include <algorithm>
#include <charconv>

#include "media/error_tail.h"
#include "platform/child_process.h"

namespace kestrova::cluster::slurm {
namespace {

std::string joined(const std::vector<std::string>& words, char separator) {
  std::string text;
  for (const auto& word : words) {
    if (!text.empty()) text += separator;
    text += word;
  }
  return text;
}

// The result is a view into the caller's text, so that text must outlive it. Newlines are not
// stripped: callers cut the text into lines first.
std::string_view trimmed(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Empty parts are kept, so "a||b" gives three and field positions never shift. Even empty text
// yields one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (true) {
    std::size_t end = text.find(separator, at);
    parts.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) return parts;
    at = end + 1;
  }
}

// The whole text must be one decimal number that fits 32 bits; a sign, a space, trailing
// characters or an overflow gives none.
std::optional<std::uint32_t> number_in(std::string_view text) {
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// How many tasks "4-9%2", "3,5,7-8" or "12" stands for.
std::uint32_t tasks_in(std::string_view list) {
  // The part after '%' only limits how many tasks run at once, so it is cut off: "4-9%2" is read
  // as "4-9" and counts six.
  std::size_t limit = list.find('%');
  auto numbers = expand_ranges(list.substr(0, limit));
  // A list that cannot be read still stands for one task, so its line is not lost from the counts.
  return numbers ? static_cast<std::uint32_t>(numbers->size()) : 1;
}

// "123", "123_4", "123_[4-9%2]" → the job and how many tasks.
std::pair<std::string, std::uint32_t> job_and_tasks(std::string_view id) {
  std::size_t underscore = id.find('_');
  if (underscore == std::string_view::npos) return {std::string(id), 1};
  std::string_view tasks = id.substr(underscore + 1);
  if (tasks.starts_with('[') && tasks.ends_with(']'))
    return {std::string(id.substr(0, underscore)), tasks_in(tasks.substr(1, tasks.size() - 2))};
  return {std::string(id.substr(0, underscore)), 1};
}

std::vector<TaskState> parse_lines(std::string_view output, bool accounting) {
  std::vector<TaskState> states;
  for (std::string_view line : split(output, '\n')) {
    line = trimmed(line);
    if (line.empty()) continue;
    auto fields = split(line, '|');
    // Lines without all three fields, such as a stray notice, are skipped rather than failing the
    // whole listing.
    if (fields.size() < 3) continue;
    std::string_view id = trimmed(fields[0]);
    // The accounting lists a task's steps as well ("123_4.batch"): the allocation alone counts.
    if (id.empty() || (accounting && id.find('.') != std::string_view::npos)) continue;
    auto [job, tasks] = job_and_tasks(id);
    std::string state(trimmed(fields[1]));
    // "CANCELLED by 0": the state is the first word.
    state = state.substr(0, state.find(' '));
    states.push_back({job, tasks, state, std::string(trimmed(fields[2]))});
  }
  return states;
}

std::string failure_text(const char* program, const core::Result<platform::CapturedOutput>& run) {
  // An empty result means the program never ran, so there is no stderr to quote; otherwise the
  // last line it wrote there becomes the reason.
  if (!run) return std::string("Cannot run ") + program + " (is Slurm installed here?): " + run.error();
  media::ErrorTail tail;
  tail.append(run.value().err);
  return media::with_reason(std::string(program) + " failed", tail.last_line());
}

core::Result<platform::CapturedOutput> run_program(const char* program, Arguments args) {
  return platform::run_and_capture({.program = program, .args = std::move(args)});
}

}  // namespace

std::string shell_quoted(std::string_view word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      // Closes the quoted part, adds an escaped quote and opens a new part: it's becomes
      // 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string batch_script(const std::vector<std::string>& command) {
  // With exec the program replaces the shell, so signals reach it directly and its exit status is
  // the job's, which afterok dependencies depend on.
  std::string line = "exec";
  for (const auto& word : command) line += " " + shell_quoted(word);
  return "#!/bin/sh\n" + line + "\n";
}

std::string compact_ranges(const std::vector<std::uint32_t>& numbers) {
  std::string text;
  // Here i is the start of a run and j its end: 0,1,2,3,7 gives "0-3", then i moves to the 7,
  // which stands alone. The input must already be increasing, as nothing is sorted here.
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    if (!text.empty()) text += ',';
    text += std::to_string(numbers[i]);
    if (j > i) text += "-" + std::to_string(numbers[j]);
    i = j + 1;
  }
  return text;
}

std::optional<std::vector<std::uint32_t>> expand_ranges(std::string_view text) {
  std::vector<std::uint32_t> numbers;
  if (text.empty()) return std::nullopt;
  for (std::string_view part : split(text, ',')) {
    std::size_t dash = part.find('-');
    auto first = number_in(part.substr(0, dash));
    auto last = dash == std::string_view::npos ? first : number_in(part.substr(dash + 1));
    // The order is tested before the subtraction, which would wrap for a reversed range such as
    // "9-4". The span limit stops a short text from expanding into a huge list.
    if (!first || !last || *last < *first || *last - *first > 1'000'000) return std::nullopt;
    // Each part must start above the last number so far, so "0-3,3" and "7,2" are refused and the
    // result has no duplicates.
    if (!numbers.empty() && *first <= numbers.back()) return std::nullopt;
    for (std::uint32_t n = *first; n <= *last; ++n) numbers.push_back(n);
  }
  return numbers;
}

Arguments sbatch_arguments(const Submission& submission, const fs::path& script) {
  Arguments args{"--parsable", "--job-name=" + submission.name, "--output=" + submission.log.string(),
                 "--comment=" + submission.comment};
  if (submission.partition) args.push_back("--partition=" + *submission.partition);
  // Task numbers start at 0, so an array of 3 becomes "0-2". The count must be at least 1, because
  // the subtraction is unsigned.
  if (submission.array) args.push_back("--array=0-" + std::to_string(*submission.array - 1));
  if (!submission.after_ok.empty()) {
    args.push_back("--dependency=afterok:" + joined(submission.after_ok, ':'));
    // If a segment fails for good, the assembly leaves the queue instead of waiting forever.
    args.push_back("--kill-on-invalid-dep=yes");
  }
  // One of the two is always passed, so the cluster's own default never decides.
  args.push_back(submission.requeue ? "--requeue" : "--no-requeue");
  if (submission.exclusive) args.push_back("--exclusive");
  // The script must come last: sbatch hands whatever follows it to the script as arguments.
  args.push_back(script.string());
  return args;
}

std::optional<std::string> parse_job_id(std::string_view output) {
  std::string_view line = trimmed(output.substr(0, output.find('\n')));
  std::string_view id = line.substr(0, line.find(';'));
  // Requiring a number keeps a message printed on the first line from being taken for a job id.
  if (!number_in(id)) return std::nullopt;
  return std::string(id);
}

Arguments squeue_arguments(const std::vector<std::string>& jobs) {
  return {"--noheader", "--states=all", "--jobs=" + joined(jobs, ','), "--format=%i|%T|%r"};
}

std::vector<TaskState> parse_squeue(std::string_view output) { return parse_lines(output, false); }

Arguments sacct_arguments(const std::vector<std::string>& jobs) {
  return {"--noheader", "--parsable2", "--allocations", "--jobs=" + joined(jobs, ','), "--format=JobID,State,ExitCode"};
}

std::vector<TaskState> parse_sacct(std::string_view output) { return parse_lines(output, true); }

Arguments scancel_arguments(const std::vector<std::string>& jobs) { return jobs; }

bool is_active(std::string_view state) {
  static constexpr std::string_view kActive[] = {
      "PENDING",  "RUNNING",   "CONFIGURING", "COMPLETING", "REQUEUED",  "REQUEUE_HOLD", "REQUEUE_FED",
      "RESIZING", "SUSPENDED", "STOPPED",     "SIGNALING",  "STAGE_OUT", "RESV_DEL_HOLD"};
  // The match is exact, so the state must be the bare word that parse_lines leaves. A state not
  // listed counts as no longer active.
  return std::find(std::begin(kActive), std::end(kActive), state) != std::end(kActive);
}

core::Result<std::string> Client::submit(const Submission& submission, const fs::path& script) const {
  auto run = run_program("sbatch", sbatch_arguments(submission, script));
  if (!run || !run.value().status.success()) return core::make_error(failure_text("sbatch", run));
  auto id = parse_job_id(run.value().out);
  if (!id) return core::make_error("sbatch gave no job id: " + run.value().out);
  return *id;
}

core::Result<std::vector<TaskState>> Client::queue(const std::vector<std::string>& jobs) const {
  // Without ids there is nothing to ask, and the program is not started.
  if (jobs.empty()) return std::vector<TaskState>{};
  auto run = run_program("squeue", squeue_arguments(jobs));
  // squeue refuses a list in which no job is known any more: nothing of them is queued.
  if (run && !run.value().status.success() && run.value().err.find("Invalid job id") != std::string::npos) {
    return std::vector<TaskState>{};
  }
  // This must follow the test above, which turns one kind of failure into an empty queue.
  if (!run || !run.value().status.success()) return core::make_error(failure_text("squeue", run));
  return parse_squeue(run.value().out);
}

std::optional<std::vector<TaskState>> Client::accounting(const std::vector<std::string>& jobs) const {
  if (jobs.empty()) return std::nullopt;
  auto run = run_program("sacct", sacct_arguments(jobs));
  // A missing sacct, a failed run and an empty job list all look the same to the caller: none.
  if (!run || !run.value().status.success()) return std::nullopt;
  return parse_sacct(run.value().out);
}

core::Status Client::cancel(const std::vector<std::string>& jobs) const {
  if (jobs.empty()) return core::ok_status();
  auto run = run_program("scancel", scancel_arguments(jobs));
  if (!run || !run.value().status.success()) return core::make_error(failure_text("scancel", run));
  return core::ok_status();
}

std::optional<JobFacts> parse_job_facts(std::string_view output) {
  std::string_view line = trimmed(output.substr(0, output.find('\n')));
  auto first = line.find('|');
  auto second = first == std::string_view::npos ? first : line.find('|', first + 1);
  // Only the first two bars separate fields, so a comment may hold more: "ann|job|/a|b" keeps
  // "/a|b" whole.
  if (second == std::string_view::npos) return std::nullopt;
  JobFacts facts{std::string(line.substr(0, first)), std::string(line.substr(first + 1, second - first - 1)),
                 std::string(line.substr(second + 1))};
  // squeue prints "(null)" for a job submitted without a comment.
  if (facts.user.empty() || facts.comment.empty() || facts.comment == "(null)") return std::nullopt;
  return facts;
}

std::optional<JobFacts> Client::facts_of(const std::string& job) const {
  auto run = run_program("squeue", {"--noheader", "--states=all", "--jobs=" + job, "--format=%u|%j|%k"});
  if (!run || !run.value().status.success()) return std::nullopt;
  return parse_job_facts(run.value().out);
}

}  // namespace kestrova::cluster::slurm
