#include "operations/occupy.hpp"

#include "global.hpp"
#include "help.hpp"
#include "mods.hpp"
#include "profiles.hpp"

namespace corvane::operations {

void occupy_op_mods(const std::string& base, const std::string& store, const std::vector<ModUnion>& unions,
                    bool /*unused*/) {
  if (unions.empty()) {
    help::usage_head(opt::Operation::occupyMods);
    return;
  }
  profiles::load_empty_profile(base);
  const std::string current = global::join(base, ".current");
  // --yes never answers "Use latest instead?" here; nothing is entered in the temporary header.
  mods::add_each_mod(store, current, unions, false);
}

void occupy_op_profiles(const std::string& base, const std::string& current, const std::vector<std::string>& profiles,
                        bool /*unused*/) {
  if (profiles.empty()) {
    help::usage_head(opt::Operation::occupyProfiles);
    return;
  }
  // Only the first name counts.
  profiles::load_profile(base, current, profiles.front());
}

}  // namespace corvane::operations
