/*
 * Hands each identity or profile name to the mods or profiles module for deletion, one at a time
 * and in the order given. An empty list deletes nothing and prints the operation's usage head
 * instead.
 */
#include "operations/erase.hpp"

#include "help.hpp"
#include "mods.hpp"
#include "profiles.hpp"

namespace corvane::operations {

void erase_op_mods(const std::string& store, const std::vector<ModUnion>& unions, bool report) {
  if (unions.empty()) {
    help::usage_head(opt::Operation::eraseMods);
    return;
  }
  // Each identity asks its own question; profiles keep their copies.
  for (const auto& identity : unions) mods::delete_stored_union(store, identity, report);
}

void erase_op_profiles(const std::string& base, const std::vector<std::string>& profiles, bool report) {
  if (profiles.empty()) {
    help::usage_head(opt::Operation::eraseProfiles);
    return;
  }
  for (const auto& name : profiles) profiles::delete_profile(base, name, report);
}

}  // namespace corvane::operations
