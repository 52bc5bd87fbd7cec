#pragma once
// The command line: command words and options.

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::opt {

enum class Operation : std::uint8_t {
  addMods,
  addProfiles,
  eraseMods,
  eraseProfiles,
  getMods,
  getProfiles,
  generalHelp,
  listMods,
  listProfiles,
  listVersions,
  makeMods,
  makeProfiles,
  occupyMods,
  occupyProfiles,
  removeMods,
  showMods,
  showProfiles,
  updateMods,
  updateProfiles,
};

struct Opts {
  bool help = false;
  bool store = false;
  bool verbose = false;
  bool yes = false;
  bool raw = false;
  std::string data;
  std::string file;
  std::string mod;
  std::string profile;
  std::string url;
};

struct CommandLine {
  Operation operation = Operation::generalHelp;
  Opts opts;
  std::vector<std::string> args;  // plain words that are no command words
};

// Parses the process arguments (without the program name); warns on unknown options, never fails.
CommandLine command_interface(const std::vector<std::string>& words);

// The pieces of a list option's value between single spaces, empty pieces dropped.
std::vector<std::string> split_list(const std::string& value);

}  // namespace corvane::opt
