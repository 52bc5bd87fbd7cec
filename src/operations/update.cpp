#include "operations/update.hpp"

#include "global.hpp"

// Placeholders until these operations are built.
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace corvane::operations {

void update_op_mods(const std::string& base, const std::string& store, const std::vector<std::string>& profiles, const std::vector<ModUnion>& unions) {
  throw Error("update-mods is not available yet");
}

void update_op_profiles() {}

}  // namespace corvane::operations
