#include "operations/remove.hpp"

#include "global.hpp"

// Placeholders until these operations are built.
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace corvane::operations {

void remove_op_mods(const std::string& base, const std::vector<std::string>& profiles, const std::vector<std::string>& mods, bool yes, bool report) {
  throw Error("remove-mods is not available yet");
}

}  // namespace corvane::operations
