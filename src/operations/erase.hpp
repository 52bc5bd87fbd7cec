#pragma once
// The erase operations.

#include <cstdint>
#include <string>
#include <vector>

#include "types/modunion.hpp"

namespace corvane::operations {

// Erases stored versions or whole mod folders, one question per identity.
void erase_op_mods(const std::string& store, const std::vector<ModUnion>& unions, bool report);
// Erases profile folders without a question.
void erase_op_profiles(const std::string& base, const std::vector<std::string>& profiles, bool report);

}  // namespace corvane::operations
