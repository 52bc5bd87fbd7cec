#include "operations/show.hpp"

#include "global.hpp"

// Placeholders until these operations are built.
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace corvane::operations {

void show_op_mods(const std::string& base, const std::string& store, const std::vector<ModUnion>& unions, const std::vector<std::string>& files, bool report) {
  throw Error("show-mods is not available yet");
}

void show_op_profiles(const std::string& base, const std::vector<std::string>& profiles, bool report) {
  throw Error("show-profiles is not available yet");
}

}  // namespace corvane::operations
