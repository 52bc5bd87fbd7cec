/*
 * Creates mods in the store and profiles in the base folder, one for each name that passes three
 * tests: not empty, a single path component, not yet present. A name that fails is skipped and the
 * following ones are still tried. An empty list of names only prints the usage head.
 */
#include "operations/make.hpp"

#include "checks.hpp"
#include "global.hpp"
#include "help.hpp"
#include "mods.hpp"
#include "profiles.hpp"

namespace corvane::operations {

void make_op_mods(const std::string& store, const std::vector<std::string>& mods, bool report) {
  if (mods.empty()) {
    help::usage_head(opt::Operation::makeMods);
    return;
  }
  // The whole text is the name: foo:1.0 makes the mod foo:1.0.
  for (const auto& name : mods) {
    // The order of the tests matters: the name is joined to the store path only after it has
    // proved to be a single component.
    if (name.empty()) {
      if (report) global::warn({"mod requires name"});
    } else if (!checks::single_component(name)) {
      if (report) global::warn({"invalid mod name ", name});
    } else if (checks::possible_dir(global::join(store, name), name, false)) {
      if (report) global::warn({"mod already exists"});
    } else {
      mods::mk_mod_dir(store, name, true);
    }
  }
}

void make_op_profiles(const std::string& base, const std::vector<std::string>& profiles) {
  if (profiles.empty()) {
    help::usage_head(opt::Operation::makeProfiles);
    return;
  }
  // No report flag here: every warning is given.
  for (const auto& name : profiles) {
    if (name.empty()) {
      global::warn({"profile requires name"});
    } else if (!checks::single_component(name)) {
      global::warn({"invalid profile name ", name});
    } else if (checks::possible_dir(global::join(base, name), name, false)) {
      // Also covers .store and .current.
      global::warn({"profile already exists"});
    } else {
      profiles::mk_profile(base, name);
    }
  }
}

}  // namespace corvane::operations
