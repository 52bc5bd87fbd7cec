#pragma once
// The make operations.

#include <cstdint>
#include <string>
#include <vector>

#include "types/modunion.hpp"

namespace corvane::operations {

void make_op_mods(const std::string& store, const std::vector<std::string>& mods, bool report);
void make_op_profiles(const std::string& base, const std::vector<std::string>& profiles);

}  // namespace corvane::operations
