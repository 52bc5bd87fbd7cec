#include "operations/make.hpp"

#include "global.hpp"

// Placeholders until these operations are built.
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace corvane::operations {

void make_op_mods(const std::string& store, const std::vector<std::string>& mods, bool report) {
  throw Error("make-mods is not available yet");
}

void make_op_profiles(const std::string& base, const std::vector<std::string>& profiles) {
  throw Error("make-profiles is not available yet");
}

}  // namespace corvane::operations
