#pragma once
// Mod identities MODID[:VERSION] as given on the command line.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "types/version.hpp"

namespace corvane {
namespace modunion {

struct ModUnion {
  std::string modid;
  std::optional<Version> version;
  bool versioned = false;  // a ":" part was given, parsed or not
};

// Reads MODID[:VERSION].
ModUnion to_mod_union(std::string_view text);
// The identities with a mod id, in order, duplicates kept.
std::vector<ModUnion> harvest(const std::vector<ModUnion>& unions);
// The mod ids and the versions, element by element.
std::pair<std::vector<std::string>, std::vector<std::optional<Version>>> split(const std::vector<ModUnion>& unions);

}  // namespace modunion

using modunion::ModUnion;

}  // namespace corvane
