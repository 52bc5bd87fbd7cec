#include "operations/add.hpp"

#include "global.hpp"

// Placeholders until these operations are built.
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace corvane::operations {

void add_op_mods(const std::string& base, const std::string& store, const std::vector<std::string>& profiles, const std::vector<std::string>& files, const std::vector<ModUnion>& unions, bool yes) {
  throw Error("add-mods is not available yet");
}

void add_op_profiles(const std::string& base, const std::vector<std::string>& files) {
  throw Error("add-profiles is not available yet");
}

}  // namespace corvane::operations
