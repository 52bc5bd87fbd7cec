#include "mods.hpp"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <system_error>

#include "checks.hpp"
#include "global.hpp"
#include "headers.hpp"

namespace fs = std::filesystem;

namespace corvane::mods {

namespace {

// Every field at its zero value: what callers get for an archive that was not imported.
ModInfo empty_modinfo() {
  ModInfo info;
  info.modtype = ModType::theme;
  info.side = ModSide::server;
  info.texture_size = 0;
  return info;
}

[[noreturn]] void fail(const std::string& what, const std::string& path, const std::error_code& ec) {
  throw Error("cannot " + what + " " + path + ": " + ec.message());
}

std::string profile_mod_file(const std::string& profile_dir, const std::string& modid) {
  return global::join(global::join(profile_dir, "mods"), modid + ".zip");
}

// The name less its last extension: the part from the rightmost "." unless that "." is the
// name's first or last character, in which case the name is taken whole.
std::string strip_last_extension(const std::string& name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return name;
  return name.substr(0, dot);
}

// Calls `visit` with the version of every entry of the mod folder that counts, in directory
// order: no folder and no link to a folder; names that do not parse are passed over.
void each_stored_version(const std::string& moddir, const std::function<void(const Version&)>& visit) {
  std::error_code ec;
  fs::directory_iterator it(moddir, ec);
  if (ec) fail("read", moddir, ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) fail("read", moddir, ec);
    if (global::temporary_name(it->path().filename().string())) continue;  // an unfinished write
    std::error_code status_ec;
    // A dangling link or another special file still counts; only folders are passed over.
    if (it->is_directory(status_ec)) continue;
    std::string stem = strip_last_extension(it->path().filename().string());
    std::optional<Version> version = version::from_path_friendly(std::string_view(stem));
    if (version) visit(*version);
  }
  if (ec) fail("read", moddir, ec);
}

struct Import {
  ModInfo info;
  bool placed = false;  // this call copied the archive into the profile
};

Import import_archive(const std::string& store, const std::string& profile_dir, const std::string& file,
                      bool report, global::Batch& batch) {
  if (file.empty()) return {empty_modinfo(), false};
  std::optional<ModInfo> info = modinfo::read_modinfo(file, report);
  if (!info) return {empty_modinfo(), false};
  if (info->modid.empty()) {
    if (report) global::warn({"missing modid"});
    return {empty_modinfo(), false};
  }
  // A mod id becomes one path component; anything else could reach outside the store.
  if (!checks::single_component(info->modid)) return {empty_modinfo(), false};
  if (!info->version) {
    if (report) global::warn({"missing version"});
    return {empty_modinfo(), false};
  }
  std::string moddir = global::join(store, info->modid);
  std::string stored = checks::stored_version_unsafe(moddir, *info->version);
  bool stored_now = global::file_exists(stored);
  if (!stored_now && !global::will_place(batch, stored)) {
    global::mk_dir(moddir);
    global::copy_into(batch, file, stored);
  }
  std::string target = profile_mod_file(profile_dir, info->modid);
  bool placed = false;
  if (!global::file_exists(target) && !global::will_place(batch, target)) {
    // A stored copy still waiting in the batch holds the bytes of the file it came from.
    global::copy_into(batch, stored_now ? stored : file, target);
    placed = true;
  }
  return {*info, placed};
}

// Copies the chosen stored archive into the profile; the version placed, or nothing when this
// call placed nothing (also when the profile holds MODID.zip already).
std::optional<Version> place_stored(const std::string& store, const std::string& profile_dir,
                                    const ModUnion& identity, bool yes, global::Batch& batch) {
  std::optional<Version> version = find_mod_version(store, identity, false, yes);
  if (!version) return std::nullopt;
  std::optional<std::string> stored = checks::stored_version(global::join(store, identity.modid), *version, true);
  if (!stored) return std::nullopt;
  std::string target = profile_mod_file(profile_dir, identity.modid);
  if (global::file_exists(target) || global::will_place(batch, target)) return std::nullopt;
  global::copy_into(batch, *stored, target);
  return version;
}

// The version of the archive that the profile holds for the mod, read from that archive.
std::optional<Version> held_version(const std::string& profile_dir, const std::string& modid) {
  if (!checks::single_component(modid)) return std::nullopt;
  std::string path = profile_mod_file(profile_dir, modid);
  if (!global::file_exists(path)) return std::nullopt;
  std::optional<ModInfo> info = modinfo::read_modinfo(path, false);
  return info ? info->version : std::nullopt;
}

// Enters the mods placed now with their versions. A mod that was not placed but whose archive
// the profile holds goes along without a version, so that a header that lost its entry (a run
// that ended before writing it) is repaired from that archive; such entries are not counted.
std::int64_t enter_mods(const std::string& profile_dir, const std::vector<ModUnion>& mods) {
  return headers::add_mods(profile_dir, mods,
                           [&](const std::string& modid) { return held_version(profile_dir, modid); });
}

// Writes `text` as the content of a JSON string.
std::string json_escape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

}  // namespace

ModInfo add_mod(const std::string& store, const std::string& profile_dir, const std::string& file, bool report) {
  return global::in_batch(
      [&](global::Batch& batch) { return import_archive(store, profile_dir, file, report, batch).info; });
}

void add_mods(const std::string& store, const std::string& profile_dir, const std::vector<std::string>& files,
              bool report) {
  // Archives placed now get an entry with the version of the archive placed; the others that
  // were imported may repair a missing entry from the profile's own archive.
  std::vector<ModUnion> mods;
  global::in_batch([&](global::Batch& batch) {
    for (const std::string& file : files) {
      Import result = import_archive(store, profile_dir, file, true, batch);
      if (result.placed) {
        mods.push_back(ModUnion{result.info.modid, result.info.version, false});
      } else if (!result.info.modid.empty()) {
        mods.push_back(ModUnion{result.info.modid, std::nullopt, false});
      }
    }
  });
  std::int64_t entries = enter_mods(profile_dir, mods);
  if (report) warn_if_missing(static_cast<std::int64_t>(files.size()), entries);
}

void warn_if_missing(std::int64_t handled, std::int64_t entries) {
  if (entries < handled)
    global::warn({"missed ", std::to_string(handled - entries), " entries"});
  else if (handled < entries)
    global::warn({"missed ", std::to_string(entries - handled), " files"});
}

std::vector<Version> stored_version_list(const std::string& store, const std::string& modid, bool report) {
  std::vector<Version> versions;
  std::optional<std::string> moddir = checks::stored_mod(store, modid, report);
  if (!moddir) return versions;
  each_stored_version(*moddir, [&](const Version& v) { versions.push_back(v); });
  return versions;
}

std::optional<Version> newest_stored_version(const std::string& store, const std::string& modid, bool report) {
  std::optional<std::string> moddir = checks::stored_mod(store, modid, report);
  if (!moddir) return std::nullopt;
  Version newest;
  each_stored_version(*moddir, [&](const Version& v) {
    if (v > newest) newest = v;
  });
  return newest;
}

std::optional<Version> find_mod_version(const std::string& store, const ModUnion& identity, bool report, bool yes) {
  std::vector<Version> versions = stored_version_list(store, identity.modid, report);
  if (identity.version) {
    for (const Version& v : versions)
      if (v == *identity.version) return v;
    std::cout << "Failed to locate given version of " << identity.modid << "\n";
    if (yes)
      std::cout << "Using latest...\n";
    else if (!global::confirm("Use latest instead?", false))
      return std::nullopt;
  }
  return newest_stored_version(store, identity.modid, false);
}

bool add_mod(const std::string& store, const std::string& profile_dir, const ModUnion& identity, bool yes) {
  // A profile that holds MODID.zip already counts as not added: nothing was added now.
  return global::in_batch(
      [&](global::Batch& batch) { return place_stored(store, profile_dir, identity, yes, batch).has_value(); });
}

void add_each_mod(const std::string& store, const std::string& profile_dir, const std::vector<ModUnion>& identities,
                  bool yes) {
  global::in_batch([&](global::Batch& batch) {
    for (const ModUnion& identity : identities) place_stored(store, profile_dir, identity, yes, batch);
  });
}

std::int64_t add_mods(const std::string& store, const std::string& profile_dir,
                      const std::vector<ModUnion>& identities, bool report, bool yes) {
  std::int64_t added = 0;
  std::vector<ModUnion> mods;
  global::in_batch([&](global::Batch& batch) {
    for (const ModUnion& identity : identities) {
      std::optional<Version> version = place_stored(store, profile_dir, identity, yes, batch);
      if (version) ++added;
      if (!version && report) global::warn({"failed to add ", identity.modid});
      // Without a version: entered only from an archive the profile holds, if the header lacks it.
      mods.push_back(ModUnion{identity.modid, version, false});
    }
  });
  std::int64_t entries = enter_mods(profile_dir, mods);
  if (report) warn_if_missing(added, entries);
  return added;
}

void delete_stored_version(const std::string& store, const std::string& modid, const Version& version, bool report) {
  std::optional<std::string> stored = checks::stored_version(global::join(store, modid), version, report);
  if (!stored) return;
  if (!global::confirm("Erase version " + version::to_string(version) + " of mod " + modid + "?", false)) return;
  std::error_code ec;
  fs::remove(*stored, ec);  // a link goes as a link
  if (ec) fail("erase", *stored, ec);
}

void delete_stored_mod(const std::string& store, const std::string& modid, bool report) {
  std::optional<std::string> moddir = checks::stored_mod(store, modid, report);
  if (!moddir) return;
  if (!global::confirm("Erase all versions of mod " + modid + "?", false)) return;
  std::error_code ec;
  fs::remove_all(*moddir, ec);  // links inside are unlinked, never followed
  if (ec) fail("erase", *moddir, ec);
}

void delete_stored_union(const std::string& store, const ModUnion& identity, bool report) {
  if (identity.modid.empty()) {
    if (report) global::warn({"cannot erase mod without modid"});
    return;
  }
  if (!checks::single_component(identity.modid)) {
    if (report) global::warn({identity.modid, " not found"});
    return;
  }
  if (identity.version)
    delete_stored_version(store, identity.modid, *identity.version, report);
  else
    delete_stored_mod(store, identity.modid, report);
}

bool version_in_store(const std::string& store, const ModUnion& identity, bool report) {
  std::vector<Version> versions = stored_version_list(store, identity.modid, report);
  if (!identity.version) return false;
  for (const Version& v : versions)
    if (v == *identity.version) return true;
  return false;
}

void new_modinfo(const std::string& path, const std::string& modid) {
  std::string id = json_escape(modid);
  global::write_whole(path,
                      "{\n"
                      "    \"type\": \"content\",\n"
                      "    \"modid\": \"" + id + "\",\n"
                      "    \"name\": \"" + id + "\",\n"
                      "    \"authors\": [],\n"
                      "    \"description\": \"\",\n"
                      "    \"version\": \"0.0.0\",\n"
                      "    \"dependencies\": {}\n"
                      "} ");
}

void mk_mod_dir(const std::string& parent, const std::string& modid, bool /*report*/) {
  if (!checks::single_component(modid)) return;
  std::string dir = global::join(parent, modid);
  // Whole or not at all: a half-made skeleton would be "mod already exists" to every later make-mods.
  global::fill_folder(dir, [&](const std::string& folder) {
    global::mk_dir(global::join(folder, "assets"));
    global::mk_dir(global::join(global::join(folder, "assets"), modid));
    new_modinfo(global::join(folder, "modinfo.json"), modid);
  });
}

void remove_mods(const std::string& profile_dir, const std::vector<std::string>& modids, bool report) {
  std::int64_t header_count = headers::remove_mods(profile_dir, modids, true);
  std::string total = std::to_string(modids.size());
  if (report) std::cout << "Removed " << header_count << "/" << total << " mods from profile header\n";
  std::int64_t files = 0;
  for (const std::string& modid : modids) {
    if (modid.find('/') != std::string::npos || modid.find('\0') != std::string::npos) continue;
    std::string path = profile_mod_file(profile_dir, modid);
    if (!global::file_exists(path)) continue;
    std::error_code ec;
    fs::remove(path, ec);  // a link goes as a link
    if (ec) fail("remove", path, ec);
    ++files;
  }
  if (report) std::cout << "Removed " << files << "/" << total << " mod files from profile\n";
}

void replace_mod(const std::string& store, const std::string& profile_dir, const std::string& modid,
                 const Version& version) {
  std::optional<std::string> stored = checks::stored_version(global::join(store, modid), version, false);
  if (!stored) return;
  // The new archive first, then the entry in one write of the header: a run that ends in
  // between leaves the mod listed, and the next run replaces it again. Removing it first and
  // adding it back would lose it for good, since only listed mods are updated.
  const std::string file = profile_mod_file(profile_dir, modid);
  // A link there goes as a link, as remove_mods would take it: its target (a stored archive,
  // say) is never written over.
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(file, ec))) {
    fs::remove(file, ec);
    if (ec) fail("remove", file, ec);
  }
  global::copy_whole(*stored, file);
  headers::replace_mod(profile_dir, modid, version);
}

}  // namespace corvane::mods
