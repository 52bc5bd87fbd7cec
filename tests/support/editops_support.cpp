/*
 * Builds the on-disk state that end-to-end runs act on: a data directory with profiles and stored
 * mod archives, files that cannot be deleted, and a disk that can be filled up. DataHome writes
 * the layout by hand and starts the binary against it. Immutable and SmallDisk change the system
 * in their constructor, record whether that worked, and undo it in the destructor only if it did.
 */
#include "support/editops_support.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace corvane::testing {

DataHome::DataHome() : data(home / "corvane") {
  fs::create_directories(data + "/.store");
  fs::create_directories(data + "/.current");
}

RunResult DataHome::run(const std::vector<std::string>& args, const std::string& input) const {
  return run_corvane(args, input, home.path);
}

std::string DataHome::profile(const std::string& name, const std::string& header,
                              const std::vector<std::string>& modids) const {
  std::string dir = data + "/" + name;
  fs::create_directories(dir + "/mods");
  fs::create_directories(dir + "/configs");
  write_file(dir + "/profile", header);
  for (const auto& modid : modids) write_mod_zip(dir + "/mods/" + modid + ".zip", modinfo_json(modid, "1.0.0"));
  return dir;
}

std::string DataHome::stored(const std::string& modid, const std::string& version) const {
  // Version 1.2.3 is stored as 1-2-3.zip, while the modinfo inside keeps the dots.
  std::string friendly = version;
  std::replace(friendly.begin(), friendly.end(), '.', '-');
  std::string dir = data + "/.store/" + modid;
  fs::create_directories(dir);
  std::string path = dir + "/" + friendly + ".zip";
  write_mod_zip(path, modinfo_json(modid, version));
  return path;
}

namespace {

// Turns the immutable flag of a file on or off; false when that is not possible.
bool set_immutable(const std::string& path, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  // The flags are read first and written back with one bit changed, so the file's other flags
  // survive.
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

}  // namespace

Immutable::Immutable(const std::string& p) : path(p), set(set_immutable(p, true)) {}

Immutable::~Immutable() {
  if (set) set_immutable(path, false);
}

SmallDisk::SmallDisk(const std::string& p, const std::string& size) : path(p) {
  fs::create_directories(path);
  mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH takes the mount out of the tree at once, even while a file on it is still open.
  if (mounted) ::umount2(path.c_str(), MNT_DETACH);
}

// Check `mounted` first: without the tmpfs, path is an ordinary folder and the loop would fill the
// disk beneath it. Each inner loop ends at the first short or failed write.
void SmallDisk::fill() const {
  int fd = ::open((path + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  const std::string block(4096, 'f');
  // Big pieces first, then single bytes, so that no byte more fits.
  for (std::size_t piece : {block.size(), std::size_t{1}})
    while (::write(fd, block.data(), piece) == static_cast<ssize_t>(piece)) {
    }
  ::close(fd);
}

void SmallDisk::make_room() const { ::unlink((path + "/filler").c_str()); }

}  // namespace corvane::testing
