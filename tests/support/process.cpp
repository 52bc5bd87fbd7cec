#include "support/process.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace corvane::testing {

Child spawn_corvane(const std::vector<std::string>& args, const std::string& home, const std::string& input,
                    Stdout output, const std::string& input_file) {
  Child child;
  child.io = std::make_unique<TempDir>();
  child.output = output;
  const std::string in_path = *child.io / "in", out_path = *child.io / "out", err_path = *child.io / "err";
  write_file(in_path, input);
  write_file(out_path, "");
  write_file(err_path, "");
  std::vector<std::string> env_texts = {"PATH=/usr/bin:/bin", "HOME=" + home, "XDG_DATA_HOME=" + home};
  // A sanitizer build's settings reach the binary too.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env_texts.push_back(std::string(name) + "=" + value);
  }
  std::vector<std::string> argv_texts = {CORVANE_BINARY};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<char*> envp, argv;
  for (auto& e : env_texts) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (auto& a : argv_texts) argv.push_back(a.data());
  argv.push_back(nullptr);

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
    signal(SIGPIPE, SIG_DFL);
    execve(CORVANE_BINARY, argv.data(), envp.data());
    _exit(127);
  }
  return child;
}

Finished wait_corvane(Child& child) {
  int wstatus = 0;
  struct rusage usage {};
  while (wait4(child.pid, &wstatus, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error("wait4 failed");
  }
  child.pid = -1;
  Finished done;
  done.result.out = read_file(*child.io / "out");
  done.result.err = read_file(*child.io / "err");
  done.result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  done.peak_kib = usage.ru_maxrss;
  return done;
}

bool still_running(const Child& child) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

std::string error_so_far(const Child& child) { return read_file(*child.io / "err"); }

std::vector<RunResult> run_together(const std::vector<std::vector<std::string>>& runs, const std::string& home) {
  std::vector<Child> children;
  for (const auto& args : runs) children.push_back(spawn_corvane(args, home));
  std::vector<RunResult> results;
  for (Child& child : children) results.push_back(wait_corvane(child).result);
  return results;
}

}  // namespace corvane::testing
