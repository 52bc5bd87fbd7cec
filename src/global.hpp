#pragma once
// Shared helpers: warnings, path join, list cleaning, questions, menus, small file-system helpers.

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace corvane {

// The one error type for unexpected failures; caught only in main.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace global {

inline constexpr std::string_view temporary_suffix = ".corvane-tmp";

// Writes "WARN: " and the parts, coloured, plus a line feed on standard error.
void warn(std::initializer_list<std::string_view> parts);

// The path join `/`: joins with "/" and normalises both texts lexically.
std::string join(std::string_view head, std::string_view tail);

// The texts that are not empty, in order, duplicates kept.
std::vector<std::string> harvest(const std::vector<std::string>& texts);

// True when the path names a regular file, links followed.
bool file_exists(const std::string& path);

// Asks a yes/no question on standard output; end of input throws Error.
bool confirm(std::string_view question, bool default_answer);

// Creates one folder level; an existing folder is fine, anything else throws Error.
void mk_dir(const std::string& path);

// Numbered menu of at most `limit` options; returns the chosen index or -1 for Cancel.
std::int64_t choose(const std::vector<std::string>& options, std::int64_t limit);

// True when the last path component begins with ".".
bool hidden(std::string_view path);

// Removes every entry of the folder, never following links; a missing folder is fine.
void empty_dir(const std::string& dir);

// Writes a whole file so that no reader ever sees it half-written: a temporary file in the
// same folder renamed over the path. When the path is a symbolic link, its target is replaced
// and the link stays. Failure throws Error "cannot open: PATH".
void write_whole(const std::string& path, std::string_view contents);
// Copies a file (links followed) the same way: to a temporary name beside `to`, then renamed.
void copy_whole(const std::string& from, const std::string& to);

// Whole-file copies that share one wait for the disk: each is written to its temporary name, and
// `commit` makes them all durable together, then renames each into place and makes the renames
// durable. A final name so only ever holds complete contents that are on disk.
struct Batch {
  struct Pending {
    std::string path;    // as given, for messages
    std::string target;  // the file really replaced (links followed)
    std::string temp;
    // The temporary file written (device, number, size, change and write times), so that one
    // that another run put at its name is never placed.
    std::array<long long, 5> written{};
  };
  std::vector<Pending> pending;
  std::unordered_set<std::string> placing;  // path and target of every pending file
  // One open folder on each file system written to, opened before the first write there, so
  // that a sync through it reports every failed write-back since.
  std::vector<std::pair<unsigned long long, int>> file_systems;
};
// As copy_whole, but `to` gets its bytes only at commit.
void copy_into(Batch& batch, const std::string& from, const std::string& to);
// True when a commit of the batch is to place a file at `path`.
bool will_place(const Batch& batch, const std::string& path);
// Places every pending file as described for Batch; the batch is empty afterwards. A failure
// throws Error "cannot open: PATH", and the files not yet placed are dropped.
void commit(Batch& batch);
// Calls `place` with a fresh batch and commits it, also when `place` throws: what was copied
// before an error is placed all the same, as each copy on its own would have been.
template <typename Place>
auto in_batch(Place place) {
  Batch batch;
  try {
    if constexpr (std::is_void_v<decltype(place(batch))>) {
      place(batch);
      commit(batch);
    } else {
      auto result = place(batch);
      commit(batch);
      return result;
    }
  } catch (...) {
    if (!batch.pending.empty() || !batch.file_systems.empty()) commit(batch);
    throw;
  }
}

// Makes the new folder `path` whole or not at all: `fill` builds it under its temporary name,
// which is then renamed into place, so that no run, not even one that fails or is killed
// midway, leaves it half-made. A leftover of such a run goes first, and a failure removes what
// was made; its message names `path`.
void make_folder_whole(const std::string& path, const std::function<void(const std::string& temp)>& fill);
// Fills the folder `path`: made whole by make_folder_whole when nothing is there yet, else made
// by mk_dir's rules and filled in place, since an existing folder cannot appear in one step.
void fill_folder(const std::string& path, const std::function<void(const std::string& folder)>& fill);

// The one temporary name a write of `target` uses beside it (".NAME.corvane-tmp"), so that an
// interrupted write leaves at most one leftover, which the next write of that target replaces.
std::string temporary_path(const std::string& target);
// True for a file name that temporary_path makes; listings pass over such names.
bool temporary_name(std::string_view name);
// Creates the temporary file `temp` afresh (a leftover removed first) and opens it for writing,
// or -1 with errno set. Until forget_temporary, SIGINT or SIGTERM removes it before the run ends.
int open_temporary(const std::string& temp);
// The temporary file is renamed or removed by now: no signal needs to remove it any more.
void forget_temporary(const std::string& temp);
// True while `temp` still names the file open as `fd`: another run may have replaced it since.
bool still_names(const std::string& temp, int fd);

// The last element of a list that is not empty (a copy); an empty list gives T{}.
template <typename T>
T last(const std::vector<T>& list) {
  return list.empty() ? T{} : list.back();
}

}  // namespace global
}  // namespace corvane
