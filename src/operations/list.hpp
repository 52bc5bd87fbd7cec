/*
 * Declares the list entry points; with raw set, the mod and profile listings separate their items
 * by spaces instead of using a table or lines.
 */
#pragma once
// The list operations.

#include <cstdint>
#include <string>
#include <vector>

#include "types/modunion.hpp"

namespace corvane::operations {

void list_op_mods(const std::string& base, const std::vector<std::string>& profiles, bool raw);
void list_op_profiles(const std::string& base, bool raw);
void list_op_versions(const std::string& base, const std::vector<std::string>& mods, bool raw);

}  // namespace corvane::operations
