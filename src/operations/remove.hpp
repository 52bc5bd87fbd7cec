#pragma once
// The remove operations.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "types/modunion.hpp"

namespace corvane::operations {

// The paths mods_dir/MODID.zip that are regular files, in order; nothing when there is none.
std::optional<std::vector<std::string>> present_mod_files(const std::string& mods_dir,
                                                          const std::vector<std::string>& modids);
// Deletes the given mods' files and header entries from the profiles (.current by default), asking first.
void remove_op_mods(const std::string& base, const std::vector<std::string>& profiles,
                    const std::vector<std::string>& mods, bool yes, bool report);

}  // namespace corvane::operations
