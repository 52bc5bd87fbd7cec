#pragma once
// The data directory, its reserved folders, and the "is it there" questions with their warnings.

#include <optional>
#include <string>

#include "types/version.hpp"

namespace corvane::checks {

struct ReservedDirs {
  std::string base;
  std::string store;
  std::string current;
};

// The data directory for the --data value (empty: the user data directory, made when missing);
// throws Error "Cannot access data directory".
std::string base_dir(const std::string& data);
// parent / name, created when missing; throws Error "Cannot access or create NAME directory".
std::string assert_dir(const std::string& parent, const std::string& name);
// base, base/.store and base/.current, created when missing.
ReservedDirs reserved_dirs(const std::string& data);
// The same for the data directory `base` that base_dir gave already.
ReservedDirs reserved_dirs_in(const std::string& base);
// parent / name, written with contents when no file is there; throws Error "Cannot access or create NAME file".
std::string assert_file(const std::string& parent, const std::string& name, const std::string& contents);
// The profile folder base/name (with its mods folder and header made), or nothing; warns "profile not found".
// The store is never a profile.
std::optional<std::string> profile(const std::string& base, const std::string& name, bool report);
// moddir / (path-friendly version + ".zip"), whether or not it exists.
std::string stored_version_unsafe(const std::string& moddir, const Version& version);
// The path when it is a folder; else warns "LABEL not found".
std::optional<std::string> possible_dir(const std::string& path, const std::string& label, bool report);
// The path when it is a regular file; else warns "LABEL not found".
std::optional<std::string> possible_file(const std::string& path, const std::string& label, bool report);
// The mod folder store/modid, or nothing; warns "MODID not found".
std::optional<std::string> stored_mod(const std::string& store, const std::string& modid, bool report);
// The stored archive of a version, or nothing; warns "MODID (vVERSION) not found".
std::optional<std::string> stored_version(const std::string& moddir, const Version& version, bool report);
// profile_dir/profile when it is a file; else warns "header not found".
std::optional<std::string> header(const std::string& profile_dir, bool report);

// Takes an advisory lock on the data directory folder itself, shared or exclusive, and returns
// its descriptor, to be kept open until the run ends. When another run holds it, says so in one
// line on standard error and waits.
int lock_data_dir(const std::string& base, bool exclusive);

// A name usable as exactly one path component: not empty, ".", "..", no "/" and no NUL.
bool single_component(const std::string& name);

}  // namespace corvane::checks
