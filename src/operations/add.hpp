/*
 * Declares the entry points that add mods, given as files or identities, and profiles, given as
 * files only.
 */
#pragma once
// The add operations.

#include <cstdint>
#include <string>
#include <vector>

#include "types/modunion.hpp"

namespace corvane::operations {

void add_op_mods(const std::string& base, const std::string& store, const std::vector<std::string>& profiles, const std::vector<std::string>& files, const std::vector<ModUnion>& unions, bool yes);
void add_op_profiles(const std::string& base, const std::vector<std::string>& files);

}  // namespace corvane::operations
