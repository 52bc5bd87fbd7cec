// The entry point: start-up steps, then the usage text or exactly one operation.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "checks.hpp"
#include "global.hpp"
#include "help.hpp"
#include "operations/add.hpp"
#include "operations/erase.hpp"
#include "operations/get.hpp"
#include "operations/list.hpp"
#include "operations/make.hpp"
#include "operations/occupy.hpp"
#include "operations/remove.hpp"
#include "operations/show.hpp"
#include "operations/update.hpp"
#include "opt.hpp"
#include "profiles.hpp"
#include "types/modunion.hpp"

namespace corvane {
namespace {

using opt::Operation;

// Everything start-up prepares; written once, then only read.
struct Run {
  Operation operation = Operation::generalHelp;
  opt::Opts opts;
  std::vector<std::string> args;  // kept, never used
  std::string base;
  std::string store;
  std::string current;
  std::vector<std::string> file;
  std::vector<std::string> mods;
  std::vector<std::string> profiles;
  bool storeopt = false;  // parsed, reaches no operation
  std::string url;        // parsed, reaches no operation
  bool yes = false;
  bool raw = false;
  std::vector<ModUnion> unions;
  int lock = -1;  // the data directory's lock, held until the process ends
};

// Every exit of the process leaves the terminal's colours reset, terminal or not. Output that
// could not be written (a full disk, a closed standard output) turns the run into a failure;
// a closed pipe ends the run by SIGPIPE before this is reached.
void reset_terminal() {
  errno = 0;
  std::cout << "\x1b[0m" << std::flush;
  int error = errno;
  if (std::cout && std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
  if (error == 0) error = errno;
  std::cerr << "cannot write to standard output" << (error ? std::string(": ") + std::strerror(error) : "") << '\n';
  std::_Exit(1);
}

// A standard descriptor that is closed gets /dev/null opened read-only in its place, so no file
// the run opens takes its number (and output meant for it still fails).
void hold_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int held = ::open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}


// The runs that only read (listings, usage texts) may share the data directory.
bool only_reads(const Run& run) {
  if (run.opts.help) return true;
  switch (run.operation) {
    case Operation::generalHelp:
    case Operation::getProfiles:
    case Operation::listMods:
    case Operation::listProfiles:
    case Operation::listVersions:
    case Operation::showMods:
    case Operation::showProfiles:
    case Operation::updateProfiles:
      return true;
    default:
      return false;
  }
}

// occupy-mods and occupy-profiles with something to do change .current.
bool occupies(const Run& run) {
  if (run.opts.help) return false;
  return (run.operation == Operation::occupyMods && !run.unions.empty()) ||
         (run.operation == Operation::occupyProfiles && !run.profiles.empty());
}

struct Dispatch {
  Operation operation;
  void (*procedure)(const Run&);
};

// The one call per operation, with exactly these arguments; true and 10 are fixed constants.
constexpr std::array<Dispatch, 19> dispatch = {{
    {Operation::addMods,
     [](const Run& r) { operations::add_op_mods(r.base, r.store, r.profiles, r.file, r.unions, r.yes); }},
    {Operation::addProfiles, [](const Run& r) { operations::add_op_profiles(r.base, r.file); }},
    {Operation::eraseMods, [](const Run& r) { operations::erase_op_mods(r.store, r.unions, true); }},
    {Operation::eraseProfiles, [](const Run& r) { operations::erase_op_profiles(r.base, r.profiles, true); }},
    {Operation::getMods,
     [](const Run& r) { operations::get_op_mods(r.base, r.store, r.profiles, r.unions, true, 10); }},
    {Operation::getProfiles, [](const Run&) { operations::get_op_profiles(); }},
    {Operation::generalHelp, [](const Run& r) { help::help(r.operation); }},
    {Operation::listMods, [](const Run& r) { operations::list_op_mods(r.base, r.profiles, r.raw); }},
    {Operation::listProfiles, [](const Run& r) { operations::list_op_profiles(r.base, r.raw); }},
    {Operation::listVersions, [](const Run& r) { operations::list_op_versions(r.base, r.mods, r.raw); }},
    {Operation::makeMods, [](const Run& r) { operations::make_op_mods(r.store, r.mods, true); }},
    {Operation::makeProfiles, [](const Run& r) { operations::make_op_profiles(r.base, r.profiles); }},
    {Operation::occupyMods, [](const Run& r) { operations::occupy_op_mods(r.base, r.store, r.unions, true); }},
    {Operation::occupyProfiles,
     [](const Run& r) { operations::occupy_op_profiles(r.base, r.current, r.profiles, true); }},
    {Operation::removeMods, [](const Run& r) { operations::remove_op_mods(r.base, r.profiles, r.mods, r.yes, true); }},
    {Operation::showMods, [](const Run& r) { operations::show_op_mods(r.base, r.store, r.unions, r.file, true); }},
    {Operation::showProfiles, [](const Run& r) { operations::show_op_profiles(r.base, r.profiles, true); }},
    {Operation::updateMods, [](const Run& r) { operations::update_op_mods(r.base, r.store, r.profiles, r.unions); }},
    {Operation::updateProfiles, [](const Run&) { operations::update_op_profiles(); }},
}};

constexpr bool dispatch_in_order() {
  for (std::size_t i = 0; i < dispatch.size(); ++i)
    if (static_cast<std::size_t>(dispatch[i].operation) != i) return false;
  return true;
}
static_assert(dispatch_in_order(), "the dispatch table is indexed by Operation");

Run start_up(int argc, char** argv) {
  Run run;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  opt::CommandLine line = opt::command_interface(words);
  run.operation = line.operation;
  run.opts = std::move(line.opts);
  run.args = std::move(line.args);

  // The lists only split texts; they come first so that the checks below know the work.
  run.file = opt::split_list(run.opts.file);
  run.mods = opt::split_list(run.opts.mod);
  run.profiles = opt::split_list(run.opts.profile);

  run.storeopt = run.opts.store;
  run.url = run.opts.url;
  run.yes = run.opts.yes;
  run.raw = run.opts.raw;

  std::vector<ModUnion> unions;
  for (const std::string& text : run.mods) unions.push_back(modunion::to_mod_union(text));
  run.unions = modunion::harvest(unions);

  // One run at a time changes the data directory; readers only wait for a writer.
  const std::string base = checks::base_dir(run.opts.data);
  run.lock = checks::lock_data_dir(base, !only_reads(run));
  // Before .current is looked at as a folder: a link there is refused, never followed or replaced.
  if (occupies(run)) profiles::assert_current_folder(global::join(base, ".current"));

  // Before help is looked at: even a usage text leaves a complete data directory behind.
  const checks::ReservedDirs dirs = checks::reserved_dirs_in(base);
  run.base = dirs.base;
  run.store = dirs.store;
  run.current = dirs.current;
  return run;
}

void corvane_main(int argc, char** argv) {
  const Run run = start_up(argc, argv);
  if (run.opts.help) {
    help::help(run.operation);
    return;
  }
  dispatch[static_cast<std::size_t>(run.operation)].procedure(run);
}

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
  corvane::hold_standard_descriptors();
  std::atexit(corvane::reset_terminal);
  try {
    corvane::corvane_main(argc, argv);
  } catch (const corvane::Error& error) {
    std::cerr << error.what() << '\n';
    return 1;
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
  return 0;
}
