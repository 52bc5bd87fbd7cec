#pragma once
// The occupy operations.

#include <cstdint>
#include <string>
#include <vector>

#include "types/modunion.hpp"

namespace corvane::operations {

// Makes .current a temporary profile holding the stored archives of the identities.
void occupy_op_mods(const std::string& base, const std::string& store, const std::vector<ModUnion>& unions,
                    bool report);
// Links .current to the first named profile.
void occupy_op_profiles(const std::string& base, const std::string& current, const std::vector<std::string>& profiles,
                        bool report);

}  // namespace corvane::operations
