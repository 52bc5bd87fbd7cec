#include "operations/remove.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "checks.hpp"
#include "global.hpp"
#include "headers.hpp"
#include "help.hpp"

namespace corvane::operations {

namespace {

// Unlinks the path itself (a link stays a link); a path already gone is fine.
void delete_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    throw Error("cannot delete " + path + ": " + std::strerror(errno));
  }
}

}  // namespace

std::optional<std::vector<std::string>> present_mod_files(const std::string& mods_dir,
                                                          const std::vector<std::string>& modids) {
  std::vector<std::string> found;
  for (const auto& modid : modids) {
    // A mod id is one path component; one holding "/" names no file.
    if (modid.find('/') != std::string::npos) continue;
    std::string path = global::join(mods_dir, modid + ".zip");
    if (global::file_exists(path)) found.push_back(path);
  }
  if (found.empty()) return std::nullopt;
  return found;
}

void remove_op_mods(const std::string& base, const std::vector<std::string>& profiles,
                    const std::vector<std::string>& mods, bool yes, bool report) {
  const std::vector<std::string> targets = profiles.empty() ? std::vector<std::string>{".current"} : profiles;
  bool found_any = false;
  if (!mods.empty()) {
    for (const auto& name : targets) {
      auto profile_dir = checks::profile(base, name, report);
      if (!profile_dir) continue;
      auto files = present_mod_files(global::join(*profile_dir, "mods"), mods);
      if (!files) continue;
      found_any = true;
      if (!yes) {
        std::string question = "Remove " + std::to_string(files->size()) + "/" + std::to_string(mods.size()) +
                               " mods from profile " + name + "?";
        if (!global::confirm(question, false)) continue;
      }
      // The header first: a run that ends in between (a header that cannot be rewritten, a
      // kill) leaves the files, which a rerun finds and removes, never entries whose files are
      // gone and which no rerun would reach.
      std::int64_t erased = headers::remove_mods(*profile_dir, mods, report);
      for (const auto& path : *files) delete_file(path);
      if (report) std::cout << "Erased " << erased << " mod entries\n";
    }
  }
  if (!found_any) help::usage_head(opt::Operation::removeMods);
}

}  // namespace corvane::operations
