#include "operations/erase.hpp"

#include "global.hpp"

// Placeholders until these operations are built.
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace corvane::operations {

void erase_op_mods(const std::string& store, const std::vector<ModUnion>& unions, bool report) {
  throw Error("erase-mods is not available yet");
}

void erase_op_profiles(const std::string& base, const std::vector<std::string>& profiles, bool report) {
  throw Error("erase-profiles is not available yet");
}

}  // namespace corvane::operations
