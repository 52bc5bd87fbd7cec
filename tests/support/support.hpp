#pragma once
// Test helpers: temporary folders, files, zip fixtures, and runs of the built binary.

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

// Writes a zip archive holding the given (stored path, bytes) entries, deflated.
// A stored path ending in "/" is a folder entry.
void write_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries);
// A zip archive whose root modinfo.json holds the given JSON text.
void write_mod_zip(const std::string& path, const std::string& modinfo_json);
// The JSON of a minimal modinfo.json with this mod id and version.
std::string modinfo_json(const std::string& modid, const std::string& version);

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;
};

// Runs the built corvane with the arguments and standard input, in the working folder `cwd`
// (empty: the current one), with XDG_DATA_HOME and HOME set to `home` and no other variables.
RunResult run_corvane(const std::vector<std::string>& args, const std::string& input = "",
                      const std::string& home = "", const std::string& cwd = "");

// The terminal reset that ends standard output of every run.
inline const std::string reset = "\x1b[0m";
// The warning prefix that begins every warning line.
inline const std::string warn_prefix = "\x1b[33mWARN: \x1b[0m";

}  // namespace corvane::testing
