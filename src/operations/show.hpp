#pragma once
// The show operations.

#include <cstdint>
#include <string>
#include <vector>

#include "types/modunion.hpp"

namespace corvane::operations {

void show_op_mods(const std::string& base, const std::string& store, const std::vector<ModUnion>& unions, const std::vector<std::string>& files, bool report);
void show_op_profiles(const std::string& base, const std::vector<std::string>& profiles, bool report);

}  // namespace corvane::operations
