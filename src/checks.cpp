#include "checks.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "global.hpp"

namespace corvane::checks {

namespace {

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True when the path is a folder (links followed) or has just been made one, one level only.
bool make_level(const std::string& path, mode_t mode) {
  if (is_directory(path)) return true;
  if (::mkdir(path.c_str(), mode) == 0) return true;
  return errno == EEXIST && is_directory(path);
}

// Makes every missing folder of the path, each with `mode`; existing ones are left as they are.
bool make_levels(const std::string& path, mode_t mode) {
  std::string prefix = (!path.empty() && path.front() == '/') ? "/" : "";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::size_t end = slash == std::string::npos ? path.size() : slash;
    std::string part = path.substr(start, end - start);
    if (!part.empty()) {
      if (!prefix.empty() && prefix.back() != '/') prefix += '/';
      prefix += part;
      if (!make_level(prefix, mode)) return false;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The last name in a folder path, a trailing "/" ignored.
std::string last_component(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool single_component(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string base_dir(const std::string& data) {
  if (!data.empty()) {
    // A given prefix is taken as typed: only the last level is made, so a typo creates nothing.
    std::string dir = data + "corvane";
    if (!make_level(dir, 0777)) throw Error("Cannot access data directory");
    return dir;
  }
  std::string user = environment("XDG_DATA_HOME");
  if (user.empty()) user = global::join(global::join(environment("HOME"), ".local"), "share");
  std::string dir = global::join(user, "corvane");
  // A fresh account may lack the user data directory itself; it is private to the user.
  std::size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && !make_levels(dir.substr(0, slash), 0700))
    throw Error("Cannot access data directory");
  if (!make_level(dir, 0777)) throw Error("Cannot access data directory");
  return dir;
}

int lock_data_dir(const std::string& base, bool exclusive) {
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw Error("Cannot access data directory");
  const int mode = exclusive ? LOCK_EX : LOCK_SH;
  if (::flock(fd, mode | LOCK_NB) == 0) return fd;
  // A file system without flock gives no lock to wait for; the run goes on as before locks.
  if (errno != EWOULDBLOCK) return fd;
  std::cerr << "Waiting for another corvane run on the data directory " << base << '\n' << std::flush;
  while (::flock(fd, mode) != 0) {
    if (errno != EINTR) throw Error("cannot lock the data directory " + base + ": " + std::strerror(errno));
  }
  return fd;
}

std::string assert_dir(const std::string& parent, const std::string& name) {
  std::string path = global::join(parent, name);
  if (!make_level(path, 0777)) throw Error("Cannot access or create " + name + " directory");
  return path;
}

ReservedDirs reserved_dirs(const std::string& data) { return reserved_dirs_in(base_dir(data)); }

ReservedDirs reserved_dirs_in(const std::string& base) {
  ReservedDirs dirs;
  dirs.base = base;
  dirs.store = assert_dir(dirs.base, ".store");
  dirs.current = assert_dir(dirs.base, ".current");
  return dirs;
}

std::string assert_file(const std::string& parent, const std::string& name, const std::string& contents) {
  std::string path = global::join(parent, name);
  if (global::file_exists(path)) return path;
  if (contents.empty()) {
    // Made in place: an empty file is whole at once, and runs that only read (which share the
    // data directory) may make the same one side by side.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 && ::close(fd) == 0) return path;
    if (fd < 0 && errno == EEXIST && global::file_exists(path)) return path;
  }
  try {
    global::write_whole(path, contents);
  } catch (const Error&) {
    throw Error("Cannot access or create " + name + " file");
  }
  return path;
}

std::optional<std::string> profile(const std::string& base, const std::string& name, bool report) {
  // The store is reserved; .current is the default profile and stays one.
  if (single_component(name) && name != ".store") {
    std::string path = global::join(base, name);
    if (is_directory(path)) {
      assert_dir(path, "mods");
      assert_file(path, "profile", "");
      return path;
    }
  }
  if (report) global::warn({"profile not found"});
  return std::nullopt;
}

std::string stored_version_unsafe(const std::string& moddir, const Version& version) {
  return global::join(moddir, version::path_friendly_stringify(version) + ".zip");
}

std::optional<std::string> possible_dir(const std::string& path, const std::string& label, bool report) {
  if (is_directory(path)) return path;
  if (report) global::warn({label, " not found"});
  return std::nullopt;
}

std::optional<std::string> possible_file(const std::string& path, const std::string& label, bool report) {
  if (global::file_exists(path)) return path;
  if (report) global::warn({label, " not found"});
  return std::nullopt;
}

std::optional<std::string> stored_mod(const std::string& store, const std::string& modid, bool report) {
  if (!single_component(modid)) {
    if (report) global::warn({modid, " not found"});
    return std::nullopt;
  }
  return possible_dir(global::join(store, modid), modid, report);
}

std::optional<std::string> stored_version(const std::string& moddir, const Version& version, bool report) {
  std::string label = last_component(moddir) + " (v" + version::to_string(version) + ")";
  return possible_file(stored_version_unsafe(moddir, version), label, report);
}

std::optional<std::string> header(const std::string& profile_dir, bool report) {
  return possible_file(global::join(profile_dir, "profile"), "header", report);
}

}  // namespace corvane::checks
