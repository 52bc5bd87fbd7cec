#include "operations/occupy.hpp"

#include "global.hpp"

// Placeholders until these operations are built.
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace corvane::operations {

void occupy_op_mods(const std::string& base, const std::string& store, const std::vector<ModUnion>& unions, bool report) {
  throw Error("occupy-mods is not available yet");
}

void occupy_op_profiles(const std::string& base, const std::string& current, const std::vector<std::string>& profiles, bool report) {
  throw Error("occupy-profiles is not available yet");
}

}  // namespace corvane::operations
