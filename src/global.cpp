#include "global.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>

namespace corvane::global {

namespace {

constexpr std::string_view whitespace = " \t\n\v\f\r";

std::string_view trim(std::string_view text) {
  std::size_t start = text.find_first_not_of(whitespace);
  if (start == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(whitespace);
  return text.substr(start, end - start + 1);
}

std::string lower_ascii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

// The longest answer line taken; a longer one is no answer at all.
constexpr std::streamsize max_answer = 4096;

// One answer line, read with bounded memory: nothing for a line over max_answer bytes (read to its
// end and dropped). Running out of input ends the run rather than taking a default.
std::optional<std::string> read_answer() {
  std::cout.flush();
  std::string line(static_cast<std::size_t>(max_answer) + 1, '\0');
  std::cin.getline(line.data(), max_answer + 1);
  std::streamsize got = std::cin.gcount();
  if (std::cin.fail() && got == 0) throw Error("Unexpected end of standard input");
  if (std::cin.fail()) {
    // max_answer bytes and no line end yet: drop the rest of this line.
    std::cin.clear();
    std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    return std::nullopt;
  }
  // The count includes the line feed taken, unless the input ended first.
  line.resize(static_cast<std::size_t>(std::cin.eof() ? got : got - 1));
  return line;
}

std::string reason(int error) { return std::strerror(error); }

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder part of a path, for relative link targets and temporary names.
std::string parent_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links to the path that really holds the file, so that replacing it keeps the links.
std::string final_target(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0) throw Error("cannot open: " + path);
    if (static_cast<std::size_t>(length) >= target.size()) continue;  // grew meanwhile: read it again
    target.resize(static_cast<std::size_t>(length));
    current = (!target.empty() && target.front() == '/') ? target : parent_of(current) + "/" + target;
  }
  throw Error("cannot open: " + path);
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// A new temporary file beside `target`; returns its descriptor and fills `temp` with its path.
int open_temporary(const std::string& target, std::string& temp) {
  // Keep the temporary name within the file system's limit even for a long final name.
  std::string prefix = parent_of(target) + "/." + name_of(target).substr(0, 200) + ".tmp-";
  auto seed = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = prefix + std::to_string(::getpid()) + "-" + std::to_string((seed + static_cast<unsigned>(attempt)) % 1000000007ULL);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Writes through `fill` into a temporary file and renames it over the final target of `path`.
template <typename Fill>
void replace_whole(const std::string& path, Fill fill) {
  std::string target = final_target(path);
  std::string temp;
  int fd = open_temporary(target, temp);
  if (fd < 0) throw Error("cannot open: " + path);
  struct stat old {};
  bool ok = fill(fd);
  // A replaced file keeps its permissions.
  if (ok && ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    throw Error("cannot open: " + path);
  }
}

enum class Kind { folder, other, unknown };

Kind kind_of(int dir_fd, const dirent& entry) {
  if (entry.d_type == DT_DIR) return Kind::folder;
  if (entry.d_type != DT_UNKNOWN) return Kind::other;
  struct stat st {};
  if (::fstatat(dir_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::unknown;
  return S_ISDIR(st.st_mode) ? Kind::folder : Kind::other;
}

void remove_entries(int dir_fd, const std::string& dir_path);

// Removes the folder `name` of `parent_fd` with everything in it; links inside are never followed.
void remove_tree(int parent_fd, const std::string& name, const std::string& path) {
  int fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return;
    // Replaced by something else meanwhile: unlink whatever it is now, never follow it.
    if (errno == ENOTDIR || errno == ELOOP) {
      if (::unlinkat(parent_fd, name.c_str(), 0) != 0 && errno != ENOENT)
        throw Error("cannot remove: " + path + " (" + reason(errno) + ")");
      return;
    }
    throw Error("cannot remove: " + path + " (" + reason(errno) + ")");
  }
  remove_entries(fd, path);  // closes fd
  if (::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
    throw Error("cannot remove: " + path + " (" + reason(errno) + ")");
}

// Removes every entry of the open folder `dir_fd` and closes it.
void remove_entries(int dir_fd, const std::string& dir_path) {
  DIR* dir = ::fdopendir(dir_fd);
  if (!dir) {
    int error = errno;
    ::close(dir_fd);
    throw Error("cannot remove: " + dir_path + " (" + reason(error) + ")");
  }
  // Collect first: removing while reading the same folder may skip entries.
  std::vector<std::pair<std::string, Kind>> entries;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.emplace_back(std::string(name), kind_of(::dirfd(dir), *entry));
  }
  int fd = ::dirfd(dir);
  try {
    for (const auto& [name, kind] : entries) {
      std::string path = dir_path + "/" + name;
      if (kind == Kind::unknown) continue;
      if (kind == Kind::folder) {
        remove_tree(fd, name, path);
      } else if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
        throw Error("cannot remove: " + path + " (" + reason(errno) + ")");
      }
    }
  } catch (...) {
    ::closedir(dir);
    throw;
  }
  ::closedir(dir);
}

}  // namespace

void warn(std::initializer_list<std::string_view> parts) {
  std::cerr << "\x1b[33m" << "WARN: " << "\x1b[0m";
  for (std::string_view part : parts) std::cerr << part;
  std::cerr << '\n';
  std::cerr.flush();
}

std::string join(std::string_view head, std::string_view tail) {
  std::string whole = head.empty() ? std::string(tail) : std::string(head) + "/" + std::string(tail);
  bool absolute = !whole.empty() && whole.front() == '/';
  bool trailing = tail.empty() ? (!head.empty() && head.back() == '/') : tail.back() == '/';

  std::vector<std::string_view> kept;
  std::string_view rest = whole;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == ".." && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }

  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) result += '/';
    result += kept[i];
  }
  if (kept.empty()) return absolute ? "/" : ".";  // everything cancelled out: the starting folder
  if (trailing) result += '/';
  return result;
}

std::vector<std::string> harvest(const std::vector<std::string>& texts) {
  std::vector<std::string> kept;
  for (const std::string& text : texts) {
    if (!text.empty()) kept.push_back(text);
  }
  return kept;
}

bool file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool confirm(std::string_view question, bool default_answer) {
  std::cout << question << (default_answer ? " [Y/n] " : " [y/N] ");
  std::optional<std::string> line = read_answer();
  if (!line) return default_answer;
  std::string answer = lower_ascii(trim(*line));
  if (answer == "y" || answer == "yes") return true;
  if (answer == "n" || answer == "no") return false;
  return default_answer;
}

void mk_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return;
  int error = errno;
  if (error == EEXIST && is_directory(path)) return;
  if (error == EEXIST) throw Error("cannot create directory: " + path + " (not a directory)");
  throw Error("cannot create directory: " + path + " (" + reason(error) + ")");
}

std::int64_t choose(const std::vector<std::string>& options, std::int64_t limit) {
  std::int64_t count = std::min(static_cast<std::int64_t>(options.size()), limit);
  if (count < 0) count = 0;
  std::cout << "[0] Cancel\n";
  for (std::int64_t i = 1; i <= count; ++i) {
    std::cout << "[" << i << "] " << options[static_cast<std::size_t>(i - 1)] << "\n";
  }
  while (true) {
    // Kept alive for the whole turn: `answer` views into it.
    std::optional<std::string> line = read_answer();
    if (!line) continue;
    std::string_view answer = trim(*line);
    // An optional sign, then digits, nothing else.
    bool negative = false;
    if (!answer.empty() && (answer.front() == '+' || answer.front() == '-')) {
      negative = answer.front() == '-';
      answer.remove_prefix(1);
    }
    if (answer.empty() || answer.find_first_not_of("0123456789") != std::string_view::npos) continue;
    std::int64_t number = 0;
    auto [end, error] = std::from_chars(answer.data(), answer.data() + answer.size(), number);
    if (error != std::errc{} || end != answer.data() + answer.size()) continue;
    if (negative) number = -number;
    if (number < 0 || number > count) continue;
    return number - 1;
  }
}

bool hidden(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return !last.empty() && last.front() == '.';
}

void empty_dir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // missing, not a folder or unreadable: nothing to empty
  remove_entries(fd, dir);
}

void write_whole(const std::string& path, std::string_view contents) {
  replace_whole(path, [&](int fd) { return write_all(fd, contents.data(), contents.size()); });
}

void copy_whole(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw Error("cannot open: " + from);
  struct stat st {};
  if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(in);
    throw Error("cannot open: " + from);
  }
  bool read_failed = false;
  try {
    replace_whole(to, [&](int out) {
      char buffer[1 << 16];
      while (true) {
        ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0) {
          if (errno == EINTR) continue;
          read_failed = true;
          return false;
        }
        if (!write_all(out, buffer, static_cast<std::size_t>(got))) return false;
      }
    });
  } catch (...) {
    ::close(in);
    if (read_failed) throw Error("cannot open: " + from);
    throw;
  }
  ::close(in);
}

}  // namespace corvane::global
