#include "operations/get.hpp"

#include <iostream>

#include "global.hpp"

// Placeholders until these operations are built.
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace corvane::operations {

void get_op_mods(const std::string& base, const std::string& store, const std::vector<std::string>& profiles, const std::vector<ModUnion>& unions, bool report, std::int64_t limit) {
  throw Error("get-mods is not available yet");
}

void get_op_profiles() {
  std::cout << "WIP\n";
}

}  // namespace corvane::operations
