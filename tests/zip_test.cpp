/*
 * Builds zip files in temporary directories, intact or damaged byte by byte, and checks what
 * Archive lists, what extract returns and which Error message comes out. Damaged cases follow one
 * path: write a valid archive with libzip, alter its bytes on disk, then open and extract through
 * read_failure, which turns the Error into a string to compare. Archives whose content or names
 * get patched are mostly written uncompressed, because the search for the bytes to change works on
 * the raw file. Tests share no state, as each creates its own TempDir.
 */
#include "zip.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "global.hpp"
#include "support/support.hpp"

namespace corvane::zip {
namespace {

using corvane::testing::read_file;
using corvane::testing::TempDir;
using corvane::testing::write_file;
using corvane::testing::write_zip;

// Writes an archive whose file entries are stored, not deflated, so their bytes can be found
// and damaged in the file.
void write_stored_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("cannot create zip " + path);
  for (const auto& [name, bytes] : entries) {
    // The source must outlive this loop, since libzip reads it only in zip_close, so each entry
    // gets its own heap copy. The final argument 1 of zip_source_buffer hands that copy to libzip,
    // which frees it. The extra byte keeps the request above zero for an empty entry.
    void* copy = std::malloc(bytes.size() + 1);
    std::memcpy(copy, bytes.data(), bytes.size());
    zip_source_t* source = zip_source_buffer(archive, copy, bytes.size(), 1);
    zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("zip_file_add " + name);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (zip_close(archive) < 0) throw std::runtime_error("zip_close " + path);
}

// Replaces every occurrence of `from` in the file by `to` (same length).
void patch_file(const std::string& path, const std::string& from, const std::string& to) {
  std::string bytes = read_file(path);
  std::size_t count = 0;
  // Equal lengths keep the offsets and sizes recorded in the archive valid. The search resumes
  // behind the replacement, so text just written is not matched again. Patching an entry name this
  // way changes both its local header and its central directory record.
  for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
    bytes.replace(at, from.size(), to);
    ++count;
  }
  // Without this, a pattern that is not found would leave the archive intact and the test would
  // fail later with a less helpful message.
  if (count == 0) throw std::runtime_error("nothing to patch in " + path);
  write_file(path, bytes);
}

// The message of the Error that opening the archive and extracting every file entry throws.
std::string read_failure(const std::string& path) {
  // Opening and extraction share one try block, so an Error from either is reported alike. Other
  // exception types pass through and fail the test. An empty result means that nothing threw.
  try {
    Archive archive(path);
    for (const Entry& entry : archive.entries)
      if (entry.kind == EntryKind::file) extract(archive, entry);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

TEST(ZipArchive, WalksEntriesInOrderWithKindAndStoredPath) {
  TempDir dir;
  std::string big(200000, 'x');
  write_zip(dir / "a.zip",
            {{"mymod/", ""}, {"mymod/modinfo.json", "{}"}, {"big.txt", big}, {"empty", ""}, {"caf\xc3\xa9.txt", "u"}});
  Archive archive(dir / "a.zip");
  // ASSERT rather than EXPECT: it ends the test here, before a short list would be indexed out of
  // range.
  ASSERT_EQ(archive.entries.size(), 5u);
  EXPECT_EQ(archive.entries[0].path, "mymod/");
  EXPECT_EQ(archive.entries[0].kind, EntryKind::folder);
  EXPECT_EQ(archive.entries[1].path, "mymod/modinfo.json");
  EXPECT_EQ(archive.entries[1].kind, EntryKind::file);
  EXPECT_EQ(archive.entries[2].path, "big.txt");
  EXPECT_EQ(archive.entries[3].path, "empty");
  EXPECT_EQ(archive.entries[4].path, "caf\xc3\xa9.txt");
  EXPECT_EQ(extract(archive, archive.entries[1]), "{}");
  EXPECT_EQ(extract(archive, archive.entries[2]), big);  // deflated, beyond one read buffer
  EXPECT_EQ(extract(archive, archive.entries[3]), "");
}

TEST(ZipArchive, ExtractsStoredEntries) {
  TempDir dir;
  // The explicit length 6 keeps the bytes after the embedded NUL; without it the string would end
  // after "a".
  std::string binary("a\0b\xff\r\n", 6);
  write_stored_zip(dir / "s.zip", {{"one", "first"}, {"two", binary}});
  Archive archive(dir / "s.zip");
  ASSERT_EQ(archive.entries.size(), 2u);
  EXPECT_EQ(extract(archive, archive.entries[0]), "first");
  EXPECT_EQ(extract(archive, archive.entries[1]), binary);
}

TEST(ZipArchive, BrokenArchivesThrowNamingPathAndProblem) {
  TempDir dir;
  std::string deflate_source;
  // The varying numbers (0, 919, 838, ...) keep the text from shrinking to almost nothing, so that
  // there is a sizeable deflated body to cut or alter.
  for (int i = 0; i < 2000; ++i) deflate_source += "line " + std::to_string(i * 7919 % 1000) + "\n";

  struct Case {
    const char* what;
    std::string file;
    // Receives the full path and must leave the finished file there. Some of these lambdas capture
    // deflate_source by reference, so they have to run while this test's locals exist.
    std::function<void(const std::string&)> make;
    std::string expected;  // after "PATH: "; empty: only the prefix is checked
  };
  const std::vector<Case> cases = {
      {"text file", "text.zip", [](const std::string& p) { write_file(p, "this is no archive\n"); },
       "not a zip archive"},
      {"empty file", "empty.zip", [](const std::string& p) { write_file(p, ""); }, "not a zip archive"},
      {"truncated", "cut.zip",
       [&](const std::string& p) {
         write_zip(p, {{"modinfo.json", deflate_source}});
         std::string bytes = read_file(p);
         write_file(p, bytes.substr(0, bytes.size() / 2));
       },
       "truncated or damaged zip archive (no end of central directory)"},
      {"end record cut off", "cut-end.zip",
       [](const std::string& p) {
         write_zip(p, {{"modinfo.json", "{}"}});
         std::string bytes = read_file(p);
         // An end record without a comment takes 22 bytes, so dropping 5 leaves its signature in
         // place but the record incomplete.
         write_file(p, bytes.substr(0, bytes.size() - 5));
       },
       "truncated or damaged zip archive (no end of central directory)"},
      {"stored bytes changed", "crc.zip",
       [](const std::string& p) {
         write_stored_zip(p, {{"modinfo.json", "{\"modid\": \"abc\"}"}});
         // The checksum recorded in the headers still belongs to the old bytes, while the length
         // is unchanged, so only the CRC comparison can notice.
         patch_file(p, "\"abc\"", "\"abd\"");
       },
       "CRC-32 mismatch in entry modinfo.json"},
      {"deflated bytes changed", "deflate.zip",
       [&](const std::string& p) {
         write_zip(p, {{"modinfo.json", deflate_source}});
         std::string bytes = read_file(p);
         std::size_t middle = bytes.find("modinfo.json") + 12 + (bytes.size() / 4);
         // XOR with a nonzero value is certain to change the byte. Whether decompression itself or
         // the checksum then fails depends on the data, hence the empty expected text below.
         bytes[middle] = static_cast<char>(bytes[middle] ^ 0x55);
         write_file(p, bytes);
       },
       ""},
      {"two entries with one path", "dup.zip",
       [](const std::string& p) {
         // libzip refuses to add a second entry under an existing name, so the duplicate starts
         // with a different name of equal length and is renamed in the file.
         write_stored_zip(p, {{"modinfo.json", "{}"}, {"modinfo.jsoX", "[]"}});
         patch_file(p, "modinfo.jsoX", "modinfo.json");
       },
       "two entries with the path modinfo.json"},
      {"two folders with one path", "dupdir.zip",
       [](const std::string& p) {
         write_zip(p, {{"a/", ""}, {"b/", ""}});
         patch_file(p, "b/", "a/");
       },
       "two entries with the path a/"},
      {"two repeated paths", "dup2.zip",
       [](const std::string& p) {
         write_stored_zip(p, {{"y1", "1"}, {"x1", "2"}, {"y2", "3"}, {"x2", "4"}});
         // After both patches the names read y1, x1, y1, x1: the third entry is the first repeat,
         // whereas a sorted search would report x1.
         patch_file(p, "y2", "y1");
         patch_file(p, "x2", "x1");
       },
       // The one repeated first in the archive's order, not in sorted order.
       "two entries with the path y1"},
      {"unknown compression method", "method.zip",
       [](const std::string& p) {
         write_stored_zip(p, {{"modinfo.json", "{}"}});
         std::string bytes = read_file(p);
         // The method field of the local header (offset 8) and of the central one (offset 10).
         bytes[bytes.find("PK\x03\x04") + 8] = 97;
         // The field is two bytes, little-endian, and its high byte is already 0 for a stored
         // entry, so setting the low byte makes the method 97. Both headers are changed so that
         // they agree.
         bytes[bytes.find("PK\x01\x02") + 10] = 97;
         write_file(p, bytes);
       },
       "unsupported compression method in entry modinfo.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir / c.file;
    c.make(path);
    std::string message = read_failure(path);
    // rfind with start position 0 can match only at the beginning, so it returns 0 exactly when
    // the message starts with the prefix.
    if (c.expected.empty())
      EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
    else
      EXPECT_EQ(message, path + ": " + c.expected);
  }
}

TEST(ZipArchive, OpeningReadsOnlyTheCentralDirectoryAndExtractingOnlyItsEntry) {
  TempDir dir;
  std::string other(100000, 'o');
  write_stored_zip(dir / "a.zip", {{"other.bin", other}, {"modinfo.json", "{}"}});
  // Damage the other entry's bytes and its local header: neither may be looked at.
  std::string bytes = read_file(dir / "a.zip");
  // A run of 100 letters skips the lone "o" that starts the name other.bin and lands on the stored
  // content.
  bytes.replace(bytes.find(other.substr(0, 100)), 100, std::string(100, 'X'));
  // The first local header signature belongs to other.bin, the entry added first; modinfo.json
  // keeps its own intact.
  bytes[bytes.find("PK\x03\x04")] = 'Q';
  write_file(dir / "a.zip", bytes);

  Archive archive(dir / "a.zip");
  ASSERT_EQ(archive.entries.size(), 2u);
  EXPECT_EQ(extract(archive, archive.entries[1]), "{}");
  EXPECT_THROW(extract(archive, archive.entries[0]), Error);
}

TEST(ZipArchive, MissingFileThrows) {
  TempDir dir;
  std::string message = read_failure(dir / "missing.zip");
  // The ": " is joined on as part of the file name, which yields the path followed by the
  // separator. The rest of the message is left open.
  EXPECT_EQ(message.rfind(dir / "missing.zip: ", 0), 0u) << message;
}

}  // namespace
}  // namespace corvane::zip
