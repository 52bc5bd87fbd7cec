#pragma once
// The mod store: import, lookup, erasing, skeleton mods and removal from profiles.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "types/modinfo.hpp"
#include "types/modunion.hpp"
#include "types/version.hpp"

namespace corvane::mods {

// Imports one archive into the store and the profile; the empty ModInfo when it is refused.
ModInfo add_mod(const std::string& store, const std::string& profile_dir, const std::string& file, bool report);
// Imports archives and enters them in the profile's header.
void add_mods(const std::string& store, const std::string& profile_dir, const std::vector<std::string>& files,
              bool report);
// Warns "missed N entries" or "missed N files" when the counts differ.
void warn_if_missing(std::int64_t handled, std::int64_t entries);
// The versions stored for a mod, in directory order.
std::vector<Version> stored_version_list(const std::string& store, const std::string& modid, bool report);
// The newest stored version; the empty version for a mod folder without any, nothing without a folder.
std::optional<Version> newest_stored_version(const std::string& store, const std::string& modid, bool report);
// The stored version to use for an identity, asking "Use latest instead?" when needed.
std::optional<Version> find_mod_version(const std::string& store, const ModUnion& identity, bool report, bool yes);
// Copies the chosen stored archive into the profile; true when the profile holds it now.
bool add_mod(const std::string& store, const std::string& profile_dir, const ModUnion& identity, bool yes);
// add_mod for each identity in turn, the copies made durable together.
void add_each_mod(const std::string& store, const std::string& profile_dir, const std::vector<ModUnion>& identities,
                  bool yes);
// Copies stored archives into the profile and enters them in its header; returns how many were added.
std::int64_t add_mods(const std::string& store, const std::string& profile_dir,
                      const std::vector<ModUnion>& identities, bool report, bool yes);

void delete_stored_version(const std::string& store, const std::string& modid, const Version& version, bool report);
void delete_stored_mod(const std::string& store, const std::string& modid, bool report);
void delete_stored_union(const std::string& store, const ModUnion& identity, bool report);
// True when the identity's version is stored.
bool version_in_store(const std::string& store, const ModUnion& identity, bool report);
// Writes the modinfo.json template of a new mod.
void new_modinfo(const std::string& path, const std::string& modid);
// Makes the mod skeleton parent/MODID.
void mk_mod_dir(const std::string& parent, const std::string& modid, bool report);
// Removes header entries and mod files of the mod ids from one profile.
void remove_mods(const std::string& profile_dir, const std::vector<std::string>& modids, bool report);
// Puts the stored archive of MODID at VERSION in the profile in place of the one it holds and
// sets its header entry to VERSION; nothing when that version is not stored.
void replace_mod(const std::string& store, const std::string& profile_dir, const std::string& modid,
                 const Version& version);

}  // namespace corvane::mods
