#include "zip.hpp"

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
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
bool starts_like_zip(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[4] = {};
  return in.read(head, sizeof head) && std::string_view(head, sizeof head) == std::string_view("PK\x03\x04", 4);
}

[[noreturn]] void fail(const std::string& path, const std::string& what) { throw Error(path + ": " + what); }

// Closes a read-only archive; nothing was changed, so nothing is written.
void discard(::zip* handle) {
  if (handle) zip_discard(handle);
}

}  // namespace

Archive::Archive(const std::string& archive_path) : path(archive_path) {
  // libzip takes an empty file for an empty archive; it is none (a zip archive has at least
  // its end record).
  std::error_code ec;
  if (std::filesystem::file_size(path, ec) == 0 && !ec) fail(path, "not a zip archive");

  int code = 0;
  // No ZIP_CHECKCONS: it reads every entry's local header, and opening must cost only the
  // central directory.
  handle = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!handle) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string what = describe(&error, "");
    if (code == ZIP_ER_NOZIP && starts_like_zip(path))
      what = "truncated or damaged zip archive (no end of central directory)";
    zip_error_fini(&error);
    fail(path, what);
  }
  try {
    zip_int64_t count = zip_get_num_entries(handle, 0);
    if (count < 0) fail(path, "cannot read zip archive");
    std::unordered_set<std::string> seen;
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* name = zip_get_name(handle, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
      if (!name) fail(path, describe(zip_get_error(handle), ""));
      Entry entry;
      entry.index = static_cast<std::uint64_t>(i);
      entry.path = name;
      entry.kind = !entry.path.empty() && entry.path.back() == '/' ? EntryKind::folder : EntryKind::file;
      // libzip tolerates repeated names; which one a reader would take is anybody's guess.
      if (!seen.insert(entry.path).second) fail(path, "two entries with the path " + entry.path);
      entries.push_back(std::move(entry));
    }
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
