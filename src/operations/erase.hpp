#pragma once
// The erase operations.

#include <cstdint>
#include <string>
#include <vector>

#include "types/modunion.hpp"

namespace corvane::operations {

void erase_op_mods(const std::string& store, const std::vector<ModUnion>& unions, bool report);
void erase_op_profiles(const std::string& base, const std::vector<std::string>& profiles, bool report);

}  // namespace corvane::operations
