#include "zip.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <unordered_set>

#include "global.hpp"

namespace corvane::zip {

namespace {

// What is wrong, in words, for a libzip error; the entry's path where there is one.
std::string describe(zip_error_t* error, const std::string& entry) {
  std::string in_entry = entry.empty() ? "" : " in entry " + entry;
  switch (zip_error_code_zip(error)) {
    case ZIP_ER_NOZIP:
      return "not a zip archive";
    case ZIP_ER_CRC:
      return "CRC-32 mismatch" + in_entry;
    case ZIP_ER_COMPNOTSUPP:
      return "unsupported compression method" + in_entry;
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
      return "encrypted entries are not supported" + in_entry;
    case ZIP_ER_MULTIDISK:
      return "multi-disk zip archives are not supported";
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF:
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
      return std::string("damaged zip archive") + in_entry + " (" + zip_error_strerror(error) + ")";
    default:
      return std::string("cannot read zip archive") + in_entry + " (" + zip_error_strerror(error) + ")";
  }
}

// True when the file begins like a zip archive's first entry: a file that does, yet has no
// end record, was cut short or damaged rather than being something else.
bool starts_like_zip(int fd) {
  char head[4] = {};
  return ::pread(fd, head, sizeof head, 0) == sizeof head &&
         std::string_view(head, sizeof head) == std::string_view("PK\x03\x04", 4);
}

[[noreturn]] void fail(const std::string& path, const std::string& what) { throw Error(path + ": " + what); }

// The words libzip uses for a failure of its own with this code and errno value.
std::string describe_code(int code, int system_error) {
  zip_error_t error;
  zip_error_init(&error);
  zip_error_set(&error, code, system_error);
  std::string what = describe(&error, "");
  zip_error_fini(&error);
  return what;
}

// The first entry, in the archive's order, whose path an earlier entry has too; null when
// every path is different. Sorting finds out whether there is one without a set of copies.
const Entry* first_repeated(const std::vector<Entry>& entries) {
  std::vector<std::string_view> sorted;
  sorted.reserve(entries.size());
  for (const Entry& entry : entries) sorted.push_back(entry.path);
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) return nullptr;
  std::unordered_set<std::string_view> seen;
  for (const Entry& entry : entries)
    if (!seen.insert(entry.path).second) return &entry;
  return nullptr;
}

// Closes a read-only archive; nothing was changed, so nothing is written.
void discard(::zip* handle) {
  if (handle) zip_discard(handle);
}

}  // namespace

std::optional<File> open_file(const std::string& path) {
  // One lookup of the path, and its type from the open file. Non-blocking so that a FIFO in
  // its place is found out rather than waited on; no terminal is taken as controlling one.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    // A file that is there but cannot be opened is a failure, not an absence.
    if (!global::file_exists(path)) return std::nullopt;
    fail(path, describe_code(ZIP_ER_OPEN, error));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int error = errno;
    ::close(fd);
    fail(path, describe_code(ZIP_ER_OPEN, error));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return File{fd, static_cast<std::uint64_t>(st.st_size)};
}

namespace {

File open_or_fail(const std::string& path) {
  std::optional<File> file = open_file(path);
  if (!file) fail(path, describe_code(ZIP_ER_NOENT, 0));
  return *file;
}

}  // namespace

Archive::Archive(const std::string& archive_path) : Archive(archive_path, open_or_fail(archive_path)) {}

Archive::Archive(const std::string& archive_path, File file) : path(archive_path) {
  // libzip takes an empty file for an empty archive; it is none (a zip archive has at least
  // its end record).
  if (file.size == 0) {
    ::close(file.fd);
    fail(path, "not a zip archive");
  }
  // libzip's own open by descriptor would duplicate it; a stream over it is all it needs.
  FILE* stream = ::fdopen(file.fd, "rb");
  if (!stream) {
    int error = errno;
    ::close(file.fd);
    fail(path, describe_code(ZIP_ER_OPEN, error));
  }
  zip_error_t error;
  zip_error_init(&error);
  // Once made, the source owns the stream and closes it when it is freed.
  zip_source_t* source = zip_source_filep_create(stream, 0, -1, &error);
  // No ZIP_CHECKCONS: it reads every entry's local header, and opening must cost only the
  // central directory. The archive owns the source once this succeeds.
  if (source) handle = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!handle) {
    std::string what = describe(&error, "");
    if (zip_error_code_zip(&error) == ZIP_ER_NOZIP && starts_like_zip(file.fd))
      what = "truncated or damaged zip archive (no end of central directory)";
    zip_error_fini(&error);
    if (source)
      zip_source_free(source);
    else
      std::fclose(stream);
    fail(path, what);
  }
  zip_error_fini(&error);
  try {
    zip_int64_t count = zip_get_num_entries(handle, 0);
    if (count < 0) fail(path, "cannot read zip archive");
    entries.reserve(static_cast<std::size_t>(count));
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* name = zip_get_name(handle, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
      if (!name) fail(path, describe(zip_get_error(handle), ""));
      Entry entry;
      entry.index = static_cast<std::uint64_t>(i);
      entry.path = name;
      entry.kind = !entry.path.empty() && entry.path.back() == '/' ? EntryKind::folder : EntryKind::file;
      entries.push_back(std::move(entry));
    }
    // libzip tolerates repeated names; which one a reader would take is anybody's guess.
    if (const Entry* repeated = first_repeated(entries)) fail(path, "two entries with the path " + repeated->path);
  } catch (...) {
    discard(handle);
    throw;
  }
}

Archive::~Archive() { discard(handle); }

std::string extract(const Archive& archive, const Entry& entry, std::size_t limit) {
  zip_file_t* file = zip_fopen_index(archive.handle, entry.index, 0);
  if (!file) fail(archive.path, describe(zip_get_error(archive.handle), entry.path));
  std::string bytes;
  char buffer[65536];
  // Read to the end: libzip checks the CRC-32 only once the last byte has been read. The
  // declared size is not trusted: libzip inflates whatever the data holds.
  for (;;) {
    zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
    if (n < 0) {
      std::string what = describe(zip_file_get_error(file), entry.path);
      zip_fclose(file);
      fail(archive.path, what);
    }
    if (n == 0) break;
    if (static_cast<std::size_t>(n) > limit - bytes.size()) {
      zip_fclose(file);
      fail(archive.path, "damaged zip archive in entry " + entry.path + " (inflates to more than " +
                             std::to_string(limit) + " bytes)");
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  int closed = zip_fclose(file);
  if (closed != 0) {
    zip_error_t error;
    zip_error_init_with_code(&error, closed);
    std::string what = describe(&error, entry.path);
    zip_error_fini(&error);
    fail(archive.path, what);
  }
  return bytes;
}

}  // namespace corvane::zip
