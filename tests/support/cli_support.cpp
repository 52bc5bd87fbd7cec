/*
 * Runs the corvane binary once with an environment built from scratch and returns its exit status
 * and all it printed. The argument and environment arrays are built before the fork; the child
 * only opens files, redirects its streams and execs. The parent waits for the end before it reads
 * the output files.
 */
#include "support/cli_support.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace corvane::testing {

RunResult run_corvane_env(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  // Files instead of pipes: no dead-lock whatever the binary prints.
  TempDir io;
  const std::string out_path = io / "out", err_path = io / "err";
  std::vector<std::string> env_texts = {"PATH=/usr/bin:/bin"};
  env_texts.insert(env_texts.end(), env.begin(), env.end());
  std::vector<std::string> argv_texts = {CORVANE_BINARY};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  // Bare pointers into env_texts and argv_texts, so both must be complete by here; growing them
  // later could move the strings.
  std::vector<char*> envp, argv;
  for (auto& e : env_texts) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (auto& a : argv_texts) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(CORVANE_BINARY, argv.data(), envp.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  RunResult result;
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  // A run ended by signal 9 gives 128 + 9 = 137, as a shell reports it.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

}  // namespace corvane::testing
