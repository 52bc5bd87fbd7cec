#pragma once
// Profile header files: the profile's name and its [mods] entries.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "types/modunion.hpp"

namespace corvane::headers {

struct ProfileHeader {
  std::string name;
  std::vector<ModUnion> mods;
  bool valid = false;
};

// Reads a header; warns "cannot open PATH", prints syntax errors on standard output.
ProfileHeader read(const std::string& path, bool report);
ProfileHeader read(const std::filesystem::path& path, bool report);
// Writes name="NAME" as the header of a new profile, unless one exists.
void make(const std::string& profile_dir, const std::string& name);
// Enters MODID=VERSION for the mods not listed yet; returns how many were entered.
std::int64_t add_mods(const std::string& profile_dir, const std::vector<ModUnion>& mods, bool unused);
// The version of the archive that a profile holds for a mod id, or nothing.
using HeldVersion = std::function<std::optional<Version>(const std::string& modid)>;
// As above; a mod given without a version that is not listed either is entered with the version
// `held` gives for it (asked only then), and such entries are not counted.
std::int64_t add_mods(const std::string& profile_dir, const std::vector<ModUnion>& mods, const HeldVersion& held);
// Deletes the lines of the [mods] entries of these mod ids; returns how many matched.
std::int64_t remove_mods(const std::string& profile_dir, const std::vector<std::string>& modids, bool report);
// In one write, the header that remove_mods of the mod id and then add_mods of MODID=VERSION
// would leave, so that no run that ends in between leaves the mod unlisted.
void replace_mod(const std::string& profile_dir, const std::string& modid, const Version& version);

}  // namespace corvane::headers
