/*
 * Starts a child process with its three standard streams tied to files, waits for it to end, and
 * returns how it ended with what it wrote. The output goes to files, so the child can't block on a
 * full pipe; they are read after the wait, while the temporary folder still exists.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <stdexcept>

#include "support/temp_folder.h"
#include "support/test_files.h"

extern char** environ;

namespace kestrova::test_support {

ProgramRun run_program(const std::vector<std::string>& argv, const std::optional<std::filesystem::path>& input_file) {
  TempFolder capture;
  const std::string out_path = (capture / "stdout").string();
  const std::string err_path = (capture / "stderr").string();
  const std::string in_path = input_file ? input_file->string() : "/dev/null";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::vector<char*> args;
  // The pointers refer to the strings in argv itself, and the null added after them ends the list.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  int code = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (code != 0) throw std::runtime_error("cannot start " + argv[0]);

  int raw = 0;
  // A signal handled here can interrupt the wait, so EINTR means try again.
  while (::waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("cannot wait for " + argv[0]);
  }
  ProgramRun run;
  run.exited = WIFEXITED(raw);
  // An exit with 3 gives code 3 and signal 0; death by signal 9 gives code -1 and signal 9.
  run.code = run.exited ? WEXITSTATUS(raw) : -1;
  run.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  return run;
}

}  // namespace kestrova::test_support
