#include "profiles.hpp"

#include <filesystem>
#include <iostream>
#include <system_error>

#include "checks.hpp"
#include "global.hpp"
#include "headers.hpp"

namespace fs = std::filesystem;

namespace corvane::profiles {

namespace {

// A profile name must stay one path component, so nothing outside the data directory is touched.
bool usable(const std::string& name, bool report) {
  if (checks::single_component(name)) return true;
  if (report) global::warn({"not a usable profile name: \"", name, "\""});
  return false;
}

[[noreturn]] void fail(const std::string& what, const std::string& path, const std::error_code& ec) {
  throw Error("cannot " + what + " " + path + ": " + ec.message());
}

bool is_link(const std::string& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

// Removes one file or link (never its target); a missing entry is fine.
void remove_entry(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) fail("remove", path, ec);
}

// The path made absolute against the working directory, so a link made from it works from anywhere.
std::string absolute(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) fail("read the working directory for", path, ec);
  return global::join(cwd.string(), path);
}

}  // namespace

void mk_headerless_profile(const std::string& base, const std::string& name) {
  if (!usable(name, true)) return;
  std::string dir = global::join(base, name);
  global::mk_dir(dir);
  global::mk_dir(global::join(dir, "configs"));
  global::mk_dir(global::join(dir, "mods"));
}

void mk_profile(const std::string& base, const std::string& name) {
  if (!usable(name, true)) return;
  const std::string dir = global::join(base, name);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(dir, ec))) {
    // Whole or not at all: a folder without its header would be "header not found" in every
    // listing, and "profile already exists" to the next make-profiles.
    global::make_folder_whole(dir, [&](const std::string& temp) {
      global::mk_dir(global::join(temp, "configs"));
      global::mk_dir(global::join(temp, "mods"));
      headers::make(temp, name);
    });
    return;
  }
  mk_headerless_profile(base, name);
  headers::make(dir, name);
}

void delete_profile(const std::string& base, const std::string& name, bool report) {
  // The active name is read whatever report says, so a missing header always warns.
  std::string active = headers::read(global::join(global::join(base, ".current"), "profile"), true).name;
  if (!name.empty() && name.front() == '.') {
    if (report) global::warn({"cannot erase hidden directories"});
    return;
  }
  if (!usable(name, report)) return;
  if (name == active) {
    if (report) global::warn({"cannot erase active profile"});
    return;
  }
  std::optional<std::string> dir = checks::profile(base, name, report);
  if (!dir) return;
  // remove_all unlinks links inside (and a linked profile folder itself) without following them.
  std::error_code ec;
  fs::remove_all(*dir, ec);
  if (ec) fail("erase", *dir, ec);
  if (report) std::cout << "Erased profile " << name << "\n";
}

void assert_current_folder(const std::string& current) {
  if (is_link(current)) throw Error(current + " must be a folder, not a symbolic link");
}

void load_profile(const std::string& base, const std::string& current, const std::string& name) {
  assert_current_folder(current);
  if (!usable(name, true)) return;
  std::optional<std::string> dir = checks::profile(base, name, true);
  if (!dir) return;
  global::empty_dir(current);
  auto link_entry = [&](const std::string& entry) {
    std::string target = global::join(*dir, entry);
    std::error_code ec;
    fs::file_status status = fs::status(target, ec);
    if (!fs::is_regular_file(status) && !fs::is_directory(status)) return;
    std::string link = global::join(current, entry);
    fs::create_symlink(absolute(target), link, ec);
    if (ec) fail("link", link, ec);
  };
  link_entry("profile");
  link_entry("configs");
  link_entry("mods");
}

void load_empty_profile(const std::string& base) {
  std::string cur = global::join(base, ".current");
  assert_current_folder(cur);
  remove_entry(global::join(cur, "profile"));
  for (const char* entry : {"configs", "mods"}) {
    std::string path = global::join(cur, entry);
    if (is_link(path)) {
      // The linked profile's folder stays as it is; only the link goes.
      remove_entry(path);
      global::mk_dir(path);
      continue;
    }
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(path, ec)))
      global::empty_dir(path);
    else
      global::mk_dir(path);
  }
  headers::make(cur, ".current");
}

}  // namespace corvane::profiles
