// Times two commands against each other: runs them in turn, each after its own untimed
// preparation, and prints the median wall time of each side and their ratio.
//   pair [--runs N] [--prepare-a CMD] [--prepare-b CMD] LABEL_A CMD_A LABEL_B CMD_B
// A command of plain words is executed directly, so that start-up figures carry no shell; any
// other runs through /bin/sh -c. Standard output goes to /dev/null. A failing command stops the
// comparison, since a figure from a broken run means nothing.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs CMD and returns its wall time in seconds; exits when it fails.
double run(const std::string& cmd, bool quiet) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    exit(2);
  }
  if (pid == 0) {
    if (quiet) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
    }
    if (cmd.find_first_of("|&;<>()$`\\\"'\n*?[]#{}!~") == std::string::npos) {
      std::vector<std::string> words;
      size_t at = 0;
      while ((at = cmd.find_first_not_of(" \t", at)) != std::string::npos) {
        size_t end = cmd.find_first_of(" \t", at);
        words.push_back(cmd.substr(at, end - at));
        at = end;
      }
      std::vector<char*> args;
      for (auto& w : words) args.push_back(w.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
    } else {
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "pair: command failed (status %d): %s\n", status, cmd.c_str());
    exit(1);
  }
  return seconds;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string shown(double seconds) {
  char text[64];
  if (seconds < 1)
    snprintf(text, sizeof text, "%.3f ms", seconds * 1000);
  else
    snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 11;
  std::string prepare[2];
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc)
      runs = std::max(1, atoi(argv[++i]));
    else if (arg == "--prepare-a" && i + 1 < argc)
      prepare[0] = argv[++i];
    else if (arg == "--prepare-b" && i + 1 < argc)
      prepare[1] = argv[++i];
    else
      rest.push_back(arg);
  }
  if (rest.size() != 4) {
    fprintf(stderr, "usage: pair [--runs N] [--prepare-a CMD] [--prepare-b CMD] LABEL_A CMD_A LABEL_B CMD_B\n");
    return 2;
  }
  std::vector<double> times[2];
  for (int r = 0; r < runs; ++r) {
    // Alternate which side goes first so that neither always runs on a warmer machine.
    for (int k = 0; k < 2; ++k) {
      int side = (r + k) % 2;
      if (!prepare[side].empty()) run(prepare[side], true);
      times[side].push_back(run(rest[side * 2 + 1], true));
    }
  }
  double a = median(times[0]), b = median(times[1]);
  printf("  %-28s median %s over %d runs\n", rest[0].c_str(), shown(a).c_str(), runs);
  printf("  %-28s median %s over %d runs\n", rest[2].c_str(), shown(b).c_str(), runs);
  printf("  ratio %s / %s: %.2f\n", rest[0].c_str(), rest[2].c_str(), b > 0 ? a / b : 0.0);
  return 0;
}
