#include "profiles.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <vector>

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

void mk_profile_with(const std::string& base, const std::string& name,
                     const std::function<void(const std::string& dir)>& header) {
  if (!usable(name, true)) return;
  // Whole or not at all: a folder without its header would be "header not found" in every
  // listing, and "profile already exists" to the next make-profiles.
  global::fill_folder(global::join(base, name), [&](const std::string& dir) {
    global::mk_dir(global::join(dir, "configs"));
    global::mk_dir(global::join(dir, "mods"));
    header(dir);
  });
}

void mk_profile(const std::string& base, const std::string& name) {
  mk_profile_with(base, name, [&](const std::string& dir) { headers::make(dir, name); });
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
  // Out of sight in one step, then removed: a run that fails or is killed while removing leaves
  // no half profile that every listing warns about, only this hidden leftover, which the next
  // erase of the name (or a new profile of it) removes.
  const std::string gone = global::temporary_path(global::join(base, name));
  // remove_all unlinks links inside (and a linked profile folder itself) without following them.
  std::error_code ec;
  fs::remove_all(gone, ec);
  if (ec) fail("erase", gone, ec);
  std::optional<std::string> dir = checks::profile(base, name, report);
  if (!dir) return;
  if (::rename(dir->c_str(), gone.c_str()) != 0) fail("erase", *dir, std::error_code(errno, std::generic_category()));
  fs::remove_all(gone, ec);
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
  const std::vector<std::string> entries = {"profile", "configs", "mods"};
  auto resolves = [](const std::string& path) {
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    return fs::is_regular_file(status) || fs::is_directory(status);
  };
  auto link_entries = [&](const std::string& folder) {
    for (const std::string& entry : entries) {
      std::string target = global::join(*dir, entry);
      if (!resolves(target)) continue;
      std::string link = global::join(folder, entry);
      std::error_code ec;
      fs::create_symlink(absolute(target), link, ec);
      if (ec) fail("link", global::join(current, entry), ec);
    }
  };
  // The links are made in a fresh folder that then trades places with .current in one step, so
  // that a run that fails or is killed midway leaves .current as it was or as wanted, never
  // emptied and half linked. A leftover of such a run goes first.
  const std::string fresh = global::temporary_path(current);
  std::error_code ec;
  fs::remove_all(fresh, ec);  // links in it go as links
  bool traded = false;
  if (!ec && ::mkdir(fresh.c_str(), 0777) == 0) {
    try {
      link_entries(fresh);
    } catch (...) {
      fs::remove_all(fresh, ec);
      throw;
    }
    traded = ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, current.c_str(), RENAME_EXCHANGE) == 0;
    if (!traded) fs::remove_all(fresh, ec);
  }
  if (!traded) {
    // No folder beside .current, or a file system that cannot trade places: empty .current
    // and link in place.
    global::empty_dir(current);
    link_entries(current);
    return;
  }
  // What was .current goes now; links in it go as links.
  std::error_code removed;
  fs::remove_all(fresh, removed);
  // A target reached through the old .current (the profile .current itself, say) is gone with
  // it, as if .current had been emptied first: its link goes too.
  for (const std::string& entry : entries) {
    std::string link = global::join(current, entry);
    if (is_link(link) && !resolves(link)) remove_entry(link);
  }
  // .current is linked; what could not go stays under the temporary name for the next run.
  if (removed) fail("remove the earlier contents of", current, removed);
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
