#include "operations/add.hpp"

#include <iostream>

#include "checks.hpp"
#include "global.hpp"
#include "headers.hpp"
#include "help.hpp"
#include "mods.hpp"
#include "profiles.hpp"

namespace corvane::operations {

namespace {

// A header's name that may become a profile folder: one component, neither hidden nor reserved.
bool installable_name(const std::string& name) {
  return checks::single_component(name) && name.front() != '.';
}

}  // namespace

void add_op_mods(const std::string& base, const std::string& store, const std::vector<std::string>& profiles,
                 const std::vector<std::string>& files, const std::vector<ModUnion>& unions, bool yes) {
  std::vector<std::string> targets = profiles.empty() ? std::vector<std::string>{".current"} : profiles;
  bool done = false;
  for (const std::string& name : targets) {
    std::optional<std::string> dir = checks::profile(base, name, true);
    if (!dir) continue;
    if (!files.empty()) {
      mods::add_mods(store, *dir, files, true);
      done = true;
    }
    if (!unions.empty()) {
      std::int64_t added = mods::add_mods(store, *dir, unions, false, yes);
      std::cout << "Added " << added << "/" << unions.size() << " mods to " << name << "\n";
      done = true;
    }
  }
  if (!done) help::usage_head(opt::Operation::addMods);
}

void add_op_profiles(const std::string& base, const std::vector<std::string>& files) {
  bool done = false;
  for (const std::string& file : files) {
    if (!global::file_exists(file)) continue;
    headers::ProfileHeader header = headers::read(file, true);
    if (!header.valid || !installable_name(header.name)) continue;
    // Copied through a temporary name and renamed, so a file that is the very header it
    // replaces is read whole before anything is written.
    profiles::mk_profile_with(base, header.name, [&](const std::string& dir) {
      global::copy_whole(file, global::join(dir, "profile"));
    });
    done = true;
  }
  if (!done) help::usage_head(opt::Operation::addProfiles);
}

}  // namespace corvane::operations
