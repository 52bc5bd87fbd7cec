/*
 * Prints the mod info of archives and the contents of profile headers. For mods, an identity is
 * first resolved to a version and then to a path in the store, while a file is taken where it
 * lies; both end in the one show_mod overload that reads the archive and prints it. Profiles do
 * not use that path: their header is read and printed as a name and a table. An entry that cannot
 * be shown does not stop the ones after it.
 */
#include "operations/show.hpp"

#include <iostream>
#include <optional>

#include "checks.hpp"
#include "global.hpp"
#include "headers.hpp"
#include "help.hpp"
#include "mods.hpp"
#include "opt.hpp"
#include "table.hpp"
#include "types/modinfo.hpp"
#include "types/version.hpp"

namespace corvane::operations {

namespace {

// The last component of a path, a trailing "/" passed over (dir/some.zip/ gives some.zip).
std::string last_component(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  // A path made only of slashes is empty by now and gives an empty name; a path without a slash is
  // returned whole.
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void show_op_mods(const std::string&, const std::string& store, const std::vector<ModUnion>& unions,
                  const std::vector<std::string>& files, bool report) {
  if (unions.empty() && files.empty()) {
    help::usage_head(opt::Operation::showMods);
    return;
  }
  // Every entry counts, shown or not, so the empty lines always stand between entries.
  std::size_t total = unions.size() + files.size();
  std::size_t count = 0;
  for (const ModUnion& identity : unions) {
    show_mod(store, identity, report);
    // With two identities and one file, total is 3: an empty line follows the first and the second
    // entry, and none follows the third.
    if (++count < total) std::cout << '\n';
  }
  for (const std::string& file : files) {
    show_mod(file, report);
    if (++count < total) std::cout << '\n';
  }
}

void show_mod(const std::string& store, const ModUnion& identity, bool report) {
  if (!checks::single_component(identity.modid)) {
    if (report) {
      global::warn({identity.modid, " not found"});
      global::warn({"failed to show ", identity.modid});
    }
    return;
  }
  std::optional<Version> chosen;
  // Three cases: a parsed version is used as it stands, a versioned identity without one needs the
  // user's consent, and an unversioned identity takes the newest stored version.
  if (identity.versioned && identity.version) {
    chosen = identity.version;
  } else if (identity.versioned) {
    // A version part that did not parse: only the user can say whether the newest will do.
    if (global::confirm("Version not found. Use latest?", false)) {
      chosen = mods::newest_stored_version(store, identity.modid, report);
    }
  } else {
    chosen = mods::newest_stored_version(store, identity.modid, report);
  }
  // Still empty when the question was declined or no newest version was found.
  if (!chosen) {
    if (report) global::warn({"failed to show ", identity.modid});
    return;
  }
  std::optional<std::string> path =
      checks::stored_version(global::join(store, identity.modid), *chosen, true);
  if (!path) return;
  show_mod(std::filesystem::path(*path), identity.modid, true);
}

void show_mod(const std::string& file, bool report) {
  std::string name = last_component(file);
  if (global::file_exists(file)) {
    show_mod(std::filesystem::path(file), name, true);
  } else if (report) {
    global::warn({"failed to show ", name});
  }
}

void show_mod(const std::filesystem::path& path, const std::string& name, bool report) {
  std::optional<ModInfo> info = modinfo::read_modinfo(path, report);
  if (!info) {
    if (report) global::warn({"failed to show ", name});
    return;
  }
  std::cout << '[' << name << "]\n" << modinfo::to_string(*info) << '\n';
}

void show_op_profiles(const std::string& base, const std::vector<std::string>& profiles, bool report) {
  std::vector<std::string> names = profiles.empty() ? std::vector<std::string>{".current"} : profiles;
  std::size_t count = 0;
  for (const std::string& name : names) {
    // A name that is no single path component must not reach outside the data directory.
    std::optional<std::string> path;
    // For an unusable name path stays empty, so it gets the same warning as a profile without a
    // header.
    if (checks::single_component(name)) path = checks::header(global::join(base, name), report);
    if (!path) {
      if (report) global::warn({"header not found in profile ", name});
    } else {
      headers::ProfileHeader header = headers::read(*path, true);
      if (header.valid) {
        std::cout << "[main]\n" << "name: " << header.name << '\n';
        std::vector<std::string> ids;
        std::vector<std::string> versions;
        for (const ModUnion& entry : header.mods) {
          if (entry.modid.empty()) continue;
          ids.push_back(entry.modid + ":");
          // Both columns get one cell per entry, an empty one for a missing version, so that each
          // id stays in the row of its version.
          versions.push_back(entry.version ? version::to_string(*entry.version) : "");
        }
        if (!ids.empty()) std::cout << "[mods]\n" << table::multi_table({ids, versions}) << '\n';
      } else if (report) {
        global::warn({"deformed header in ", name});
      }
    }
    // Profiles that failed count too, which keeps the last name free of a trailing empty line.
    if (++count < names.size()) std::cout << '\n';
  }
}

}  // namespace corvane::operations
