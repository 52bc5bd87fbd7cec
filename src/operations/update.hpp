/*
 * Declares the update entry points; the mod one takes the store, the profile names and the
 * identities to update.
 */
#pragma once
// The update operations.

#include <cstdint>
#include <string>
#include <vector>

#include "types/modunion.hpp"

namespace corvane::operations {

void update_op_mods(const std::string& base, const std::string& store, const std::vector<std::string>& profiles,
                    const std::vector<ModUnion>& unions);
void update_op_profiles();

}  // namespace corvane::operations
