/*
 * Downloads chosen releases of mods into the store, one mod after another. The loop over the
 * identities hands each one to get_mod, which requests the mod's data, has a release picked and
 * saves its archive in the mod's own folder. A false result concerns that one mod: the loop
 * reports it if asked to and goes on with the next.
 */
#include "operations/get.hpp"

#include <iostream>
#include <optional>

#include "checks.hpp"
#include "global.hpp"
#include "help.hpp"
#include "http.hpp"
#include "types/api.hpp"
#include "types/version.hpp"

namespace corvane::operations {

void get_op_mods(const std::string&, const std::string& store, const std::vector<std::string>&,
                 const std::vector<ModUnion>& unions, bool report, std::int64_t limit) {
  if (unions.empty()) {
    help::usage_head(opt::Operation::getMods);
    return;
  }
  for (const ModUnion& identity : unions) {
    bool downloaded = get_mod(store, identity, limit);
    if (!report) continue;
    if (downloaded) {
      std::cout << "Downloaded " << identity.modid << "\n";
    } else {
      global::warn({"Failed to download ", identity.modid});
    }
  }
}

bool get_mod(const std::string& store, const ModUnion& identity, std::int64_t limit) {
  const std::string& modid = identity.modid;
  // The mod id becomes a folder of the store, so it must be exactly one path component.
  if (!checks::single_component(modid)) return false;
  std::optional<ApiMod> mod = http::request_mod(modid);
  if (!mod || !mod->releases) return false;
  const std::vector<ApiRelease>& releases = *mod->releases;
  std::vector<std::string> options;
  // One option per release, in the same order and with a placeholder for a missing version, so the
  // chosen number is also the index into releases.
  for (const ApiRelease& release : releases) options.push_back(release.modversion.value_or("(no version)"));
  std::int64_t chosen = global::choose(options, limit);
  // With three releases only 0, 1 and 2 pass; another number downloads nothing.
  if (chosen < 0 || static_cast<std::size_t>(chosen) >= releases.size()) return false;
  const ApiRelease& release = releases[static_cast<std::size_t>(chosen)];
  // The target path is built from the version, so a release without a readable one cannot be
  // stored.
  if (!release.modversion) return false;
  std::optional<Version> version = version::extract_version(*release.modversion);
  if (!version) return false;
  std::string folder = global::join(store, modid);
  global::mk_dir(folder);
  return http::download_mod(std::to_string(release.fileid), checks::stored_version_unsafe(folder, *version));
}

void get_op_profiles() { std::cout << "WIP\n"; }

}  // namespace corvane::operations
