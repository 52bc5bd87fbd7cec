#pragma once
// Runs of the built binary in the background: several at once, signals sent to them, their
// standard output sent elsewhere, and their peak memory.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "support/support.hpp"

namespace corvane::testing {

// Where a background run's standard output goes.
enum class Stdout { file, closed, full, broken_pipe };

// A run of corvane started and not yet waited for.
struct Child {
  pid_t pid = -1;
  std::unique_ptr<TempDir> io;  // its standard input, output and error
  Stdout output = Stdout::file;
};

// Starts corvane with the arguments and standard input (the file `input_file` when one is
// named), HOME and XDG_DATA_HOME set to `home`. The child's peak memory counts this process's
// memory at the fork, so a large input belongs in a file.
Child spawn_corvane(const std::vector<std::string>& args, const std::string& home, const std::string& input = "",
                    Stdout output = Stdout::file, const std::string& input_file = "");

// Waits for the run to end; a run that a signal ended has status 128 + the signal.
RunResult wait_corvane(Child& child);
// True while the child process has not ended (it is not reaped).
bool still_running(pid_t pid);
// True while the run has not ended (it is not reaped).
bool still_running(const Child& child);
// What the run has written on standard error so far.
std::string error_so_far(const Child& child);

// Starts all the runs at once, then waits for each.
std::vector<RunResult> run_together(const std::vector<std::vector<std::string>>& runs, const std::string& home);


}  // namespace corvane::testing
