#include "operations/list.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <iostream>
#include <memory>

#include "checks.hpp"
#include "global.hpp"
#include "headers.hpp"
#include "table.hpp"
#include "types/modinfo.hpp"
#include "types/version.hpp"

namespace corvane::operations {

namespace {

struct Listing {
  std::vector<std::string> files;
  std::vector<std::string> folders;
};

// The entries of a folder in file-system order, split into folders (links to folders too) and
// everything else. A folder that cannot be listed gives nothing; a vanished entry is passed over.
// The type comes from the listing itself where the file system gives it, so that only links
// (and entries of unknown type) cost a lookup of their own.
Listing list_dir(const std::string& dir) {
  Listing listing;
  std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(dir.c_str()), ::closedir);
  if (!folder) return listing;
  while (const dirent* entry = ::readdir(folder.get())) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (global::temporary_name(name)) continue;  // a write in progress or interrupted, never a mod
    bool is_folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      std::string path = global::join(dir, name);
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0) {
        is_folder = S_ISDIR(st.st_mode);
      } else if (entry->d_type == DT_UNKNOWN && ::lstat(path.c_str(), &st) != 0) {
        continue;  // vanished; a dangling link is still a file
      }
    }
    (is_folder ? listing.folders : listing.files).push_back(std::move(name));
  }
  return listing;
}

}  // namespace

// The mods of all the named profiles (.current by default) as one table, read from the archives.
void list_op_mods(const std::string& base, const std::vector<std::string>& profiles, bool raw) {
  std::vector<std::string> names = profiles.empty() ? std::vector<std::string>{".current"} : profiles;
  std::vector<std::string> ids;
  std::vector<std::string> versions;
  for (const std::string& name : names) {
    std::optional<std::string> dir = checks::profile(base, name, true);
    if (!dir) continue;
    std::string mods_dir = global::join(*dir, "mods");
    for (const std::string& file : list_dir(mods_dir).files) {
      std::optional<ModInfo> info = modinfo::read_modinfo(global::join(mods_dir, file), true);
      if (!info) continue;
      ids.push_back(info->modid);
      if (info->version) {
        versions.push_back((raw ? ":" : ": ") + version::to_string(*info->version));
      } else {
        versions.push_back(raw ? "" : ": ?");
      }
    }
  }
  if (raw) {
    for (std::size_t i = 0; i < ids.size(); ++i) std::cout << ids[i] << versions[i] << ' ';
  } else if (ids.empty()) {
    std::cout << "No mods present\n";
  } else {
    std::cout << table::multi_table({ids, versions}) << '\n';
  }
}

// The names written in the headers of the visible profile folders, in listing order.
void list_op_profiles(const std::string& base, bool raw) {
  std::vector<std::string> names;
  for (const std::string& folder : list_dir(base).folders) {
    std::string dir = global::join(base, folder);
    if (global::hidden(dir)) continue;
    std::optional<std::string> path = checks::header(dir, true);
    if (!path) continue;
    headers::ProfileHeader header = headers::read(*path, true);
    if (header.valid) names.push_back(header.name);
  }
  std::string line;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) line += raw ? ' ' : '\n';
    line += names[i];
  }
  std::cout << line << '\n';
}

// Lists nothing: the command is reserved.
void list_op_versions(const std::string&, const std::vector<std::string>&, bool) {}

}  // namespace corvane::operations
