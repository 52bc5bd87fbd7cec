#include "global.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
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

// Temporary files of this run that SIGINT or SIGTERM must not leave behind. Changed only while
// those signals are blocked, so the handler always sees a whole list. Never destroyed, so a
// signal during the process's exit still finds it.
std::vector<std::string>& pending_temporaries = *new std::vector<std::string>;

extern "C" void remove_temporaries_and_end(int signal) {
  for (const std::string& path : pending_temporaries) ::unlink(path.c_str());
  // The usual end by that signal follows once the handler returns.
  struct sigaction usual {};
  usual.sa_handler = SIG_DFL;
  ::sigaction(signal, &usual, nullptr);
  ::raise(signal);
}

struct BlockEndingSignals {
  sigset_t old{};
  BlockEndingSignals() {
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &ending, &old);
  }
  ~BlockEndingSignals() { ::sigprocmask(SIG_SETMASK, &old, nullptr); }
};

void install_cleanup_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int signal : {SIGINT, SIGTERM}) {
    struct sigaction old {};
    ::sigaction(signal, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // a run started with the signal ignored keeps it so
    struct sigaction cleanup {};
    cleanup.sa_handler = remove_temporaries_and_end;
    cleanup.sa_flags = SA_RESTART;
    sigemptyset(&cleanup.sa_mask);
    ::sigaction(signal, &cleanup, nullptr);
  }
}

// Batches up to this size sync each file and folder; larger ones sync their file systems.
constexpr std::size_t few_files = 4;

// Keeps an open folder of the file system that holds `folder` in the batch.
void watch_file_system(Batch& batch, const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return;  // the write there fails and says so
  const auto device = static_cast<unsigned long long>(st.st_dev);
  for (const auto& known : batch.file_systems)
    if (known.first == device) return;
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) batch.file_systems.emplace_back(device, fd);
}

std::array<long long, 5> identity_of(const struct stat& st) {
  return {static_cast<long long>(st.st_dev), static_cast<long long>(st.st_ino), static_cast<long long>(st.st_size),
          static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec,
          static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

// Writes through `fill` into the temporary file of the final target of `path`, added to the batch.
template <typename Fill>
void write_into(Batch& batch, const std::string& path, Fill fill) {
  Batch::Pending p;
  p.path = path;
  p.target = final_target(path);
  p.temp = temporary_path(p.target);
  watch_file_system(batch, parent_of(p.target));
  int fd = open_temporary(p.temp);
  if (fd < 0) throw Error("cannot open: " + path);
  struct stat old {};
  bool ok = fill(fd);
  // A replaced file keeps its permissions.
  if (ok && ::stat(p.target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  struct stat written {};
  ok = ok && ::fstat(fd, &written) == 0;
  p.written = identity_of(written);
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(p.temp.c_str());
    forget_temporary(p.temp);
    throw Error("cannot open: " + path);
  }
  batch.placing.insert(p.path);
  batch.placing.insert(p.target);
  batch.pending.push_back(std::move(p));
}

// True while the temporary name still holds the file this run wrote there. Its number alone
// could be that of another file made after this one was removed.
bool still_ours(const Batch::Pending& p) {
  struct stat st {};
  return ::lstat(p.temp.c_str(), &st) == 0 && identity_of(st) == p.written;
}

// Syncs one file or folder by name; false when that fails.
bool sync_path(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0 || (errno == EINVAL && (flags & O_DIRECTORY));
  return (::close(fd) == 0) && ok;
}

// Syncs every file system the batch wrote to; false when any sync fails.
bool sync_file_systems(const Batch& batch) {
  bool ok = true;
  for (const auto& known : batch.file_systems) ok = ::syncfs(known.second) == 0 && ok;
  return ok;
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

// Options may come from a server: a control byte must not reach the terminal as such.
std::string printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return shown;
}

}  // namespace

bool still_names(const std::string& temp, int fd) {
  struct stat open_file {}, named {};
  return ::fstat(fd, &open_file) == 0 && ::lstat(temp.c_str(), &named) == 0 &&
         identity_of(open_file) == identity_of(named);
}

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
    std::cout << "[" << i << "] " << printable(options[static_cast<std::size_t>(i - 1)]) << "\n";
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
  in_batch([&](Batch& batch) {
    write_into(batch, path, [&](int fd) { return write_all(fd, contents.data(), contents.size()); });
  });
}

void copy_whole(const std::string& from, const std::string& to) {
  in_batch([&](Batch& batch) { copy_into(batch, from, to); });
}

void copy_into(Batch& batch, const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw Error("cannot open: " + from);
  struct stat st {};
  if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(in);
    throw Error("cannot open: " + from);
  }
  bool read_failed = false;
  try {
    write_into(batch, to, [&](int out) {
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

bool will_place(const Batch& batch, const std::string& path) { return batch.placing.count(path) > 0; }

void commit(Batch& batch) {
  const std::vector<Batch::Pending>& pending = batch.pending;
  const bool few = pending.size() <= few_files;
  std::optional<std::string> failed;
  // The contents first, all of them, before any final name changes.
  if (few) {
    for (const Batch::Pending& p : pending)
      if (!failed && !sync_path(p.temp, O_NOFOLLOW)) failed = p.path;
  } else if (!sync_file_systems(batch)) {
    failed = pending.front().path;
  }
  std::vector<std::string> folders;
  for (const Batch::Pending& p : pending) {
    // A run of another data directory that shares this folder (a linked store) may have
    // replaced the temporary file meanwhile: its bytes are not these, so they are not placed.
    const bool ours = still_ours(p);
    if (!failed && !ours) failed = p.path;
    if (!failed && ::rename(p.temp.c_str(), p.target.c_str()) != 0) failed = p.path;
    if (failed) {
      if (ours) ::unlink(p.temp.c_str());
    } else if (few) {
      std::string folder = parent_of(p.target);
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    forget_temporary(p.temp);
  }
  // Then the renames, through the folders that hold them.
  if (!failed && !few && !sync_file_systems(batch)) failed = pending.front().path;
  for (const std::string& folder : folders)
    if (!failed && !sync_path(folder, O_DIRECTORY)) failed = folder;
  for (const auto& known : batch.file_systems) ::close(known.second);
  batch = Batch{};
  if (failed) throw Error("cannot open: " + *failed);
}

void make_folder_whole(const std::string& path, const std::function<void(const std::string& temp)>& fill) {
  const std::string temp = temporary_path(path);
  // Whatever a killed run left there goes, links in it as links.
  remove_tree(AT_FDCWD, temp, temp);
  auto discard = [&] {
    try {
      remove_tree(AT_FDCWD, temp, temp);
    } catch (const Error&) {
      // The first failure is the one to report.
    }
  };
  try {
    mk_dir(temp);
    fill(temp);
    if (::rename(temp.c_str(), path.c_str()) != 0)
      throw Error("cannot create directory: " + path + " (" + reason(errno) + ")");
  } catch (const Error& error) {
    discard();
    std::string message = error.what();
    for (std::size_t at = message.find(temp); at != std::string::npos; at = message.find(temp, at + path.size()))
      message.replace(at, temp.size(), path);
    throw Error(message);
  } catch (...) {
    discard();
    throw;
  }
  // The rename is on disk too, as every write of a final name is.
  if (!sync_path(parent_of(path), O_DIRECTORY)) throw Error("cannot create directory: " + path + " (" + reason(errno) + ")");
}

void fill_folder(const std::string& path, const std::function<void(const std::string& folder)>& fill) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    make_folder_whole(path, fill);
    return;
  }
  mk_dir(path);
  fill(path);
}

std::string temporary_path(const std::string& target) {
  std::string name = name_of(target);
  // Within the file system's name limit; a long name keeps its start and a digest of the whole.
  if (name.size() > 200) {
    std::uint64_t digest = 14695981039346656037ULL;
    for (unsigned char c : name) digest = (digest ^ c) * 1099511628211ULL;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
    name = name.substr(0, 180) + "~" + hex;
  }
  return parent_of(target) + "/." + name + std::string(temporary_suffix);
}

bool temporary_name(std::string_view name) {
  return name.size() > temporary_suffix.size() && name.front() == '.' &&
         name.substr(name.size() - temporary_suffix.size()) == temporary_suffix;
}

int open_temporary(const std::string& temp) {
  {
    BlockEndingSignals blocked;
    install_cleanup_handlers();
    pending_temporaries.push_back(temp);
  }
  // A leftover of an interrupted run goes first, whatever it is; the lock keeps other runs away.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) {
    int error = errno;
    forget_temporary(temp);
    errno = error;
    return -1;
  }
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    int error = errno;
    forget_temporary(temp);
    errno = error;
  }
  return fd;
}

void forget_temporary(const std::string& temp) {
  BlockEndingSignals blocked;
  for (auto it = pending_temporaries.begin(); it != pending_temporaries.end(); ++it) {
    if (*it == temp) {
      pending_temporaries.erase(it);
      return;
    }
  }
}

}  // namespace corvane::global
