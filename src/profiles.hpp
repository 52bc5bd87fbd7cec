#pragma once
// Profile folders and the current profile .current.

#include <string>

namespace corvane::profiles {

// base/NAME with configs and mods, no header.
void mk_headerless_profile(const std::string& base, const std::string& name);
// base/NAME with configs, mods and a header naming it.
void mk_profile(const std::string& base, const std::string& name);
// Erases the profile folder base/NAME.
void delete_profile(const std::string& base, const std::string& name, bool report);
// Links .current's profile, configs and mods to those of base/NAME.
void load_profile(const std::string& base, const std::string& current, const std::string& name);
// Makes .current an empty temporary profile.
void load_empty_profile(const std::string& base);
// Throws Error when .current is a symbolic link (to anything, or dangling): it is the program's
// own folder, and emptying or filling it must never reach what a link points to.
void assert_current_folder(const std::string& current);

}  // namespace corvane::profiles
