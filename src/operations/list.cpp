#include "operations/list.hpp"

#include "global.hpp"

// Placeholders until these operations are built.
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace corvane::operations {

void list_op_mods(const std::string& base, const std::vector<std::string>& profiles, bool raw) {
  throw Error("list-mods is not available yet");
}

void list_op_profiles(const std::string& base, bool raw) {
  throw Error("list-profiles is not available yet");
}

// Lists nothing yet: the command is reserved.
void list_op_versions(const std::string&, const std::vector<std::string>&, bool) {}

}  // namespace corvane::operations
