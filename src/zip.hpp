#pragma once
// Read-only access to zip archives over libzip. Opening reads only the central directory;
// extracting reads only the one entry asked for.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

struct zip;  // libzip's archive handle

namespace corvane::zip {

enum class EntryKind : std::uint8_t { file, folder };

struct Entry {
  std::uint64_t index = 0;  // position in the central directory
  EntryKind kind = EntryKind::file;
  std::string path;  // the stored path, bytes unchanged; a folder's ends with "/"
};

// A regular file open for reading, as an archive takes it over.
struct File {
  int fd = -1;
  std::uint64_t size = 0;
};

// The file at `path` opened for reading when it is a regular file (links followed), or nothing
// when there is none (missing, a dangling link, a folder, a device). A regular file that cannot
// be opened throws Error naming the path and the problem.
std::optional<File> open_file(const std::string& path);

// An open archive, closed when it goes out of scope.
struct Archive {
  // Opens read-only; a missing file, one that is no zip archive, a damaged one or one holding
  // two entries with the same path throws Error naming the path and the problem.
  explicit Archive(const std::string& path);
  // The same over the file open_file gave for `path`, which the archive takes over: it is
  // closed on every way out, errors included.
  Archive(const std::string& path, File file);
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  std::string path;
  std::vector<Entry> entries;  // in the archive's own order
  ::zip* handle = nullptr;
};

// The entry's bytes, decompressed and CRC-32 verified; any failure throws Error. Inflating
// stops past `limit` bytes, whatever the archive declares: a larger entry throws Error too.
std::string extract(const Archive& archive, const Entry& entry,
                    std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace corvane::zip
