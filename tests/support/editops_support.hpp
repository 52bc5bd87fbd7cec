#pragma once
// Fixtures for end-to-end runs that change profiles and the mod store.

#include <string>
#include <vector>

#include "support/support.hpp"

namespace corvane::testing {

// A fresh home whose data directory (home/corvane with .store and .current) is laid out by hand.
struct DataHome {
  TempDir home;
  std::string data;
  DataHome();
  std::string operator/(const std::string& name) const { return data + "/" + name; }
  // A run of corvane with this home as the user data directory.
  RunResult run(const std::vector<std::string>& args, const std::string& input = "") const;
  // data/NAME with configs, mods/MODID.zip for each mod id (a small mod archive) and the header text.
  std::string profile(const std::string& name, const std::string& header, const std::vector<std::string>& modids) const;
  // data/.store/MODID/FRIENDLY.zip, a mod archive of that mod and version; returns its path.
  std::string stored(const std::string& modid, const std::string& version) const;
};

// Marks a file immutable, so that even root cannot delete it, until the guard ends.
// `set` is false where the file system or the user's rights do not allow it.
struct Immutable {
  std::string path;
  bool set = false;
  explicit Immutable(const std::string& path);
  ~Immutable();
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
};

// A small tmpfs mounted over a folder, for runs on a full disk, unmounted when the guard ends.
// `mounted` is false where mounting is not allowed.
struct SmallDisk {
  std::string path;
  bool mounted = false;
  SmallDisk(const std::string& path, const std::string& size);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  // Writes the file path/filler until not one more byte fits, and removes it again.
  void fill() const;
  void make_room() const;
};

}  // namespace corvane::testing
