#pragma once
// The make operations.

#include <cstdint>
#include <string>
#include <vector>

#include "types/modunion.hpp"

namespace corvane::operations {

// Makes a mod skeleton in the store for each name; warns for empty, unusable or existing ones.
void make_op_mods(const std::string& store, const std::vector<std::string>& mods, bool report);
// Makes an empty profile for each name; warns for empty, unusable or existing ones.
void make_op_profiles(const std::string& base, const std::vector<std::string>& profiles);

}  // namespace corvane::operations
