/*
 * Updates mods in two passes: first the store, then the profiles. For each identity update_store
 * compares the newest stored version with the database's first release, downloads that release if
 * it is newer, and returns the version the profiles should get. The results are collected in one
 * list, which update_profile then applies to each existing profile folder. A mod without a result
 * is left out of the list, so the profiles keep what they have of it.
 */
#include "operations/update.hpp"

#include <iostream>
#include <optional>

#include "checks.hpp"
#include "global.hpp"
#include "headers.hpp"
#include "help.hpp"
#include "http.hpp"
#include "mods.hpp"
#include "types/api.hpp"
#include "types/version.hpp"

namespace corvane::operations {

namespace {

// Turns profile names into folder paths, in the order given. Names that are no single path
// component or have no folder are dropped without a warning from here.
std::vector<std::string> existing_profile_dirs(const std::string& base, const std::vector<std::string>& profiles) {
  std::vector<std::string> dirs;
  for (const std::string& name : profiles) {
    if (!checks::single_component(name)) continue;
    if (std::optional<std::string> dir = checks::possible_dir(global::join(base, name), name, false))
      dirs.push_back(*dir);
  }
  return dirs;
}

// Brings one mod's store up to the database's first release; the identity the profiles are to get, if any.
std::optional<ModUnion> update_store(const std::string& store, const ModUnion& identity) {
  const std::string& modid = identity.modid;
  if (!checks::single_component(modid)) {
    global::warn({"mod ", modid, " not available"});
    return std::nullopt;
  }
  // When this holds, nothing is requested or downloaded and the mod is left out of the second
  // pass.
  if (mods::version_in_store(store, identity, true)) return std::nullopt;
  std::optional<ApiMod> mod = http::request_mod(modid);
  if (!mod) {
    global::warn({"mod ", modid, " not available"});
    return std::nullopt;
  }
  if (!mod->releases) return std::nullopt;
  if (mod->releases->empty()) {
    global::warn({modid, " : No releases found"});
    return std::nullopt;
  }
  // The database's first release counts as the latest; the list is not sorted here.
  const ApiRelease& release = mod->releases->front();
  if (!release.modversion) return std::nullopt;
  std::optional<Version> latest = version::extract_version(*release.modversion);
  if (!latest) return std::nullopt;
  std::optional<Version> newest = mods::newest_stored_version(store, modid, true);
  // Nothing to download when the stored version is equal or newer, but it is still returned so
  // that profiles holding an older one can move to it. With 1.2.0 stored and 1.1.0 released, the
  // profiles get 1.2.0.
  if (newest && !(*latest > *newest)) return ModUnion{modid, *newest, false};
  std::string folder = global::join(store, modid);
  global::mk_dir(folder);
  std::string target = checks::stored_version_unsafe(folder, *latest);
  // Only a finished download yields an identity, so no profile is pointed at an archive that
  // failed to arrive.
  if (!http::download_mod(std::to_string(release.fileid), target)) {
    std::cout << "Failed to download " << modid << " " << version::to_string(*latest) << "\n";
    return std::nullopt;
  }
  std::cout << "Downloaded " << modid << " " << version::to_string(*latest) << "\n";
  return ModUnion{modid, *latest, false};
}

void update_profile(const std::string& store, const std::string& dir, const std::vector<ModUnion>& updated) {
  headers::ProfileHeader header = headers::read(global::join(dir, "profile"), true);
  if (!header.valid) {
    global::warn({"Invalid header in ", dir});
    return;
  }
  for (const ModUnion& mod : updated) {
    bool listed = false;
    // Only mods already in the header are replaced; an update does not add a mod to a profile that
    // lacks it.
    for (const ModUnion& entry : header.mods) listed = listed || entry.modid == mod.modid;
    if (!listed || !mod.version) continue;
    mods::replace_mod(store, dir, mod.modid, *mod.version);
  }
}

}  // namespace

void update_op_mods(const std::string& base, const std::string& store, const std::vector<std::string>& profiles,
                    const std::vector<ModUnion>& unions) {
  std::vector<std::string> profile_dirs = existing_profile_dirs(base, profiles);
  if (unions.empty()) {
    help::usage_head(opt::Operation::updateMods);
  }
  // Every download and store change comes before any profile is touched.
  std::vector<ModUnion> updated_mods;
  for (const ModUnion& identity : unions) {
    if (std::optional<ModUnion> updated = update_store(store, identity)) updated_mods.push_back(*updated);
  }
  for (const std::string& dir : profile_dirs) update_profile(store, dir, updated_mods);
}

void update_op_profiles() {}

}  // namespace corvane::operations
