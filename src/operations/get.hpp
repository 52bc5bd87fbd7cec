#pragma once
// The get operations.

#include <cstdint>
#include <string>
#include <vector>

#include "types/modunion.hpp"

namespace corvane::operations {

void get_op_mods(const std::string& base, const std::string& store, const std::vector<std::string>& profiles,
                 const std::vector<ModUnion>& unions, bool report, std::int64_t limit);
void get_op_profiles();

// Offers the mod's releases in a menu and downloads the chosen one into the store; true when downloaded.
bool get_mod(const std::string& store, const ModUnion& identity, std::int64_t limit);

}  // namespace corvane::operations
