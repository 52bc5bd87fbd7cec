#pragma once
// The show operations.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "types/modunion.hpp"

namespace corvane::operations {

// Prints the mod info of each identity's stored archive, then of each file, with empty lines between.
void show_op_mods(const std::string& base, const std::string& store, const std::vector<ModUnion>& unions, const std::vector<std::string>& files, bool report);
// Prints the name and the [mods] entries of each profile's header (.current by default).
void show_op_profiles(const std::string& base, const std::vector<std::string>& profiles, bool report);

// Shows the stored archive of the identity's version; warns "failed to show MODID".
void show_mod(const std::string& store, const ModUnion& identity, bool report);
// Shows an archive file where it lies; warns "failed to show NAME".
void show_mod(const std::string& file, bool report);
// Prints "[NAME]" and the archive's mod info; warns "failed to show NAME".
void show_mod(const std::filesystem::path& path, const std::string& name, bool report);

}  // namespace corvane::operations
