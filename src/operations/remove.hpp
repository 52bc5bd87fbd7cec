#pragma once
// The remove operations.

#include <cstdint>
#include <string>
#include <vector>

#include "types/modunion.hpp"

namespace corvane::operations {

void remove_op_mods(const std::string& base, const std::vector<std::string>& profiles, const std::vector<std::string>& mods, bool yes, bool report);

}  // namespace corvane::operations
