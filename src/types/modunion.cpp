#include "types/modunion.hpp"

namespace corvane::modunion {

ModUnion to_mod_union(std::string_view text) {
  ModUnion mod_union;
  std::size_t colon = text.find(':');
  mod_union.modid = std::string(text.substr(0, colon));
  if (colon == std::string_view::npos) return mod_union;
  // Only the piece up to the next ":" is the version; anything after it is ignored.
  std::string_view rest = text.substr(colon + 1);
  mod_union.version = version::extract_version(rest.substr(0, rest.find(':')));
  mod_union.versioned = true;
  return mod_union;
}

std::vector<ModUnion> harvest(const std::vector<ModUnion>& unions) {
  std::vector<ModUnion> kept;
  for (const ModUnion& mod_union : unions) {
    if (!mod_union.modid.empty()) kept.push_back(mod_union);
  }
  return kept;
}

std::pair<std::vector<std::string>, std::vector<std::optional<Version>>> split(const std::vector<ModUnion>& unions) {
  std::pair<std::vector<std::string>, std::vector<std::optional<Version>>> lists;
  lists.first.reserve(unions.size());
  lists.second.reserve(unions.size());
  for (const ModUnion& mod_union : unions) {
    lists.first.push_back(mod_union.modid);
    lists.second.push_back(mod_union.version);
  }
  return lists;
}

}  // namespace corvane::modunion
