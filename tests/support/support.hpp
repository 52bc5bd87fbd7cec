#pragma once
// Test helpers: temporary folders, files, folder trees, zip fixtures, captured console streams
// and runs of the built binary.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

// A fresh temporary folder, removed at the end unless the current test failed.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

void write_file(const std::string& path, const std::string& contents);
std::string read_file(const std::string& path);
bool exists(const std::string& path);
// The message of the corvane::Error that `call` throws, or "(no error)" when it throws none.
std::string error_of(const std::function<void()>& call);

// A symbolic link `link` pointing at `target`.
void make_link(const std::string& target, const std::string& link);
// The target of a symbolic link, or "" when the path is none.
std::string link_target(const std::string& path);

// Every entry below root (none when root is missing), sorted, one line each: "a/" for a folder,
// "a -> T" for a link, "a = BYTES" for a file. Links are not followed, so two equal trees mean
// nothing below root changed.
std::vector<std::string> tree(const std::string& root);

// Writes a zip archive holding the given (stored path, bytes) entries, deflated.
// A stored path ending in "/" is a folder entry.
void write_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries);
// A zip archive whose one entry `name` inflates to `head`, then `mebibytes` MiB of the byte
// `fill`, then `tail`. One compressed MiB is repeated, so that even a GiB is quick to make and
// small on disk. Both headers declare `declared` as its size (the true size when nothing).
void write_inflating_zip(const std::string& path, const std::string& name, const std::string& head, char fill,
                         std::size_t mebibytes, const std::string& tail,
                         std::optional<std::uint32_t> declared = std::nullopt);
// A zip archive whose root modinfo.json holds the given JSON text.
void write_mod_zip(const std::string& path, const std::string& modinfo_json);
// The JSON of a minimal modinfo.json with this mod id and version.
std::string modinfo_json(const std::string& modid, const std::string& version);

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;
  // The child's peak resident memory in KiB, as wait4 reports it. It also counts the test
  // process's own pages that the child held between fork and exec, so keep the test small.
  long peak_kib = 0;
};

// Runs the built corvane with the arguments and standard input, in the working folder `cwd`
// (empty: the current one), with PATH, and HOME and XDG_DATA_HOME set to `home` unless it is empty.
// With `env`: PATH and exactly those variables (NAME=VALUE) instead; one left out is unset.
RunResult run_corvane(const std::vector<std::string>& args, const std::string& input = "", const std::string& home = "",
                      const std::string& cwd = "", const std::optional<std::vector<std::string>>& env = std::nullopt);

// Runs the program as run_corvane runs the built corvane.
RunResult run_program(const std::string& program, const std::vector<std::string>& args, const std::string& input = "",
                      const std::string& home = "", const std::string& cwd = "",
                      const std::optional<std::vector<std::string>>& env = std::nullopt);

// The argument and environment vectors that run_program hands to execve, built before the fork
// so that the child only calls what is safe between fork and exec.
struct Exec {
  Exec(const std::string& program, const std::vector<std::string>& args, const std::string& home,
       const std::optional<std::vector<std::string>>& env);
  Exec(const Exec&) = delete;
  Exec& operator=(const Exec&) = delete;
  std::vector<char*> argv, envp;  // point into the texts below

 private:
  std::vector<std::string> argv_texts_, env_texts_;
};

// Waits for the child `pid` and gathers what it wrote into the files out_path and err_path.
RunResult wait_run(pid_t pid, const std::string& out_path, const std::string& err_path);

// Sets or unsets environment variables of this process and puts the old values back at its end.
struct ScopedEnv {
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  // Sets the variable to the value, or unsets it when there is none.
  void set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Feeds standard input and captures standard output and error of in-process calls while it lives.
struct Console {
  std::istringstream in;
  std::ostringstream out, err;
  explicit Console(const std::string& input = "");
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

 private:
  std::streambuf* old_in_;
  std::streambuf* old_out_;
  std::streambuf* old_err_;
};

// The terminal reset that ends standard output of every run.
inline const std::string reset = "\x1b[0m";
// The warning prefix that begins every warning line.
inline const std::string warn_prefix = "\x1b[33mWARN: \x1b[0m";
// The warning line as warn writes it.
inline std::string warning(const std::string& message) { return warn_prefix + message + "\n"; }

// True when this build runs under AddressSanitizer, whose shadow memory distorts peak memory.
constexpr bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

}  // namespace corvane::testing
