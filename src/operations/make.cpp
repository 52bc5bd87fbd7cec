#include "operations/make.hpp"

#include <filesystem>

#include "checks.hpp"
#include "global.hpp"
#include "help.hpp"
#include "mods.hpp"
#include "profiles.hpp"

namespace corvane::operations {

namespace {

// A folder there, links followed; an unreadable path counts as none.
bool is_folder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace

void make_op_mods(const std::string& store, const std::vector<std::string>& mods, bool report) {
  if (mods.empty()) {
    help::usage_head(opt::Operation::makeMods);
    return;
  }
  // The whole text is the name: foo:1.0 makes the mod foo:1.0.
  for (const auto& name : mods) {
    if (name.empty()) {
      if (report) global::warn({"mod requires name"});
    } else if (!checks::single_component(name)) {
      if (report) global::warn({"invalid mod name ", name});
    } else if (is_folder(global::join(store, name))) {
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
    } else if (is_folder(global::join(base, name))) {
      // Also covers .store and .current.
      global::warn({"profile already exists"});
    } else {
      profiles::mk_profile(base, name);
    }
  }
}

}  // namespace corvane::operations
