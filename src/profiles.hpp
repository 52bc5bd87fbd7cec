#pragma once
// Profile folders and the current profile .current.

#include <functional>
#include <string>

namespace corvane::profiles {

// base/NAME with configs and mods, no header.
void mk_headerless_profile(const std::string& base, const std::string& name);
// base/NAME with configs and mods, and the header that `header` writes into the folder it is
// given; a new profile appears whole or not at all.
void mk_profile_with(const std::string& base, const std::string& name,
                     const std::function<void(const std::string& dir)>& header);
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
