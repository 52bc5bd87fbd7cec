/*
 * Starts the corvane binary in the background and collects its result later, so that tests can
 * signal a run, watch it or let several overlap. spawn_corvane prepares the files and arguments,
 * forks, and wires up the child's streams; the returned Child owns the folder with those files.
 * wait_corvane reaps the process, while still_running and error_so_far look at it before that.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace corvane::testing {

Child spawn_corvane(const std::vector<std::string>& args, const std::string& home, const std::string& input,
                    Stdout output, const std::string& input_file) {
  Child child;
  child.io = std::make_unique<TempDir>();
  child.output = output;
  const std::string in_path = *child.io / "in", out_path = *child.io / "out", err_path = *child.io / "err";
  write_file(in_path, input);
  // Both files exist before the fork, so error_so_far can read even before the child opens its
  // own.
  write_file(out_path, "");
  write_file(err_path, "");
  const Exec exec(CORVANE_BINARY, args, home, std::nullopt);

  child.pid = fork();
  if (child.pid < 0) throw std::runtime_error("fork failed");
  if (child.pid == 0) {
    const int in = open((input_file.empty() ? in_path : input_file).c_str(), O_RDONLY);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int out = -1;
    if (output == Stdout::file) out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (output == Stdout::full) out = open("/dev/full", O_WRONLY);
    if (output == Stdout::broken_pipe) {
      int ends[2];
      if (pipe(ends) == 0) {
        // With the only read end closed, any write to the pipe fails with EPIPE or raises SIGPIPE.
        close(ends[0]);
        out = ends[1];
      }
    }
    if (in < 0 || err < 0 || (output != Stdout::closed && out < 0)) _exit(126);
    dup2(in, 0);
    dup2(err, 2);
    if (output == Stdout::closed)
      close(1);
    else
      dup2(out, 1);
    // The test's own signal dispositions are not the user's.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    // An ignored signal stays ignored across execve, and HttpsServer ignores SIGPIPE in this
    // process.
    signal(SIGPIPE, SIG_DFL);
    execve(CORVANE_BINARY, exec.argv.data(), exec.envp.data());
    _exit(127);
  }
  return child;
}

RunResult wait_corvane(Child& child) {
  const pid_t pid = child.pid;
  // Once reaped, the number may be reused by another process, so the Child forgets it.
  child.pid = -1;
  return wait_run(pid, *child.io / "out", *child.io / "err");
}

bool still_running(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT leaves an ended child for wait_corvane to reap. With WNOHANG the call also returns 0
  // when nothing has ended; si_pid still 0 tells that case apart.
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

bool still_running(const Child& child) { return still_running(child.pid); }

std::string error_so_far(const Child& child) { return read_file(*child.io / "err"); }

std::vector<RunResult> run_together(const std::vector<std::vector<std::string>>& runs, const std::string& home) {
  std::vector<Child> children;
  // All runs start before the first wait, so they can overlap; results keep the order of `runs`.
  for (const auto& args : runs) children.push_back(spawn_corvane(args, home));
  std::vector<RunResult> results;
  for (Child& child : children) results.push_back(wait_corvane(child));
  return results;
}

}  // namespace corvane::testing
