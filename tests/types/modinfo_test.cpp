/*
 * Tests how a mod's modinfo.json is read out of a zip archive, turned into a ModInfo and printed,
 * down to the exact warnings and errors. Most tests build archives in a TempDir, read them back
 * and compare the result with a ModInfo that starts from its defaults. Two kinds of failure are
 * kept apart: an expected problem gives an empty optional and a warning on std::cerr, while a
 * damaged archive or bad JSON throws an Error whose text starts with the archive's path.
 * Descriptor counts before and after a read show that archives get closed. Two tests near the end
 * run whole commands through DataHome and bound their peak memory.
 */
#include "types/modinfo.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <vector>
#include <stdexcept>

#include "global.hpp"
#include "support/editops_support.hpp"
#include "support/support.hpp"

namespace corvane::modinfo {
namespace {

using corvane::testing::DataHome;
using corvane::testing::error_of;
using corvane::testing::read_file;
using corvane::testing::reset;
using corvane::testing::RunResult;
using corvane::testing::write_inflating_zip;
using corvane::testing::TempDir;
using corvane::testing::warn_prefix;
using corvane::testing::write_file;
using corvane::testing::write_mod_zip;
using corvane::testing::write_zip;

// Collects what is written on std::cerr while it lives.
struct CaptureCerr {
  // Must stay declared before old: members are initialised in order, and old's initialiser hands
  // the buffer of this stream to std::cerr.
  std::ostringstream text;
  // rdbuf returns the buffer it replaces, so this one call redirects std::cerr and also keeps what
  // the destructor has to put back.
  std::streambuf* old = std::cerr.rdbuf(text.rdbuf());
  // The body runs before text is destroyed, so std::cerr is not left pointing at a dead buffer.
  ~CaptureCerr() { std::cerr.rdbuf(old); }
};

// Open file descriptors of this process, to see that every archive was closed.
std::size_t open_fds() {
  std::size_t n = 0;
  // The iterator holds a descriptor of its own during the walk, which is counted too. This cancels
  // out because callers only compare two counts.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// An archive whose only entry, modinfo.json, is stored rather than deflated.
void write_stored_mod_zip(const std::string& path, const std::string& json) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("cannot create zip " + path);
  // The last argument of zip_source_buffer, 1, makes libzip release the data with free, so it has
  // to come from malloc. The data is read as late as zip_close, which is why a copy is handed
  // over. The extra byte keeps the request above zero for an empty json.
  void* copy = std::malloc(json.size() + 1);
  std::memcpy(copy, json.data(), json.size());
  zip_source_t* source = zip_source_buffer(archive, copy, json.size(), 1);
  zip_int64_t index = zip_file_add(archive, "modinfo.json", source, ZIP_FL_ENC_UTF_8);
  if (index < 0) throw std::runtime_error("zip_file_add");
  // Has to come before zip_close, which does the writing. Storing leaves the JSON readable in the
  // bytes of the file, and the crc.zip case relies on that to find and change a letter.
  zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  if (zip_close(archive) < 0) throw std::runtime_error("zip_close " + path);
}

Version v(std::vector<std::int64_t> digits) { return Version{std::move(digits), Branch::release, {}}; }

// Compares field by field, so that a failure names the field. The EXPECT macros let the remaining
// fields be checked after a mismatch.
void expect_info(const ModInfo& actual, const ModInfo& expected) {
  EXPECT_EQ(actual.modtype, expected.modtype);
  EXPECT_EQ(actual.side, expected.side);
  EXPECT_EQ(actual.texture_size, expected.texture_size);
  EXPECT_EQ(actual.name, expected.name);
  EXPECT_EQ(actual.modid, expected.modid);
  EXPECT_EQ(actual.description, expected.description);
  EXPECT_EQ(actual.website, expected.website);
  EXPECT_EQ(actual.icon_path, expected.icon_path);
  EXPECT_EQ(actual.authors, expected.authors);
  EXPECT_EQ(actual.contributors, expected.contributors);
  // Presence is compared on its own, because the texts below are compared only when both sides
  // hold a version. Without this line a missing version would pass unnoticed.
  EXPECT_EQ(actual.version.has_value(), expected.version.has_value());
  if (actual.version && expected.version) {
    EXPECT_EQ(version::to_string(*actual.version), version::to_string(*expected.version));
  }
  EXPECT_TRUE(actual.dependencies == expected.dependencies);
}

// Each case is a JSON text and the changes it makes to a default ModInfo. An unknown word, a value
// of the wrong JSON type or a misspelt key leaves the default standing and raises no error, and a
// root that is no object counts as one without fields.
TEST(ModInfoFields, RulesFromModinfoJson) {
  struct Case {
    std::string json;
    void (*change)(ModInfo&);  // what differs from the defaults
  };
  // change is a plain function pointer, to which only lambdas without captures convert. keep
  // stands for texts that leave the defaults alone.
  auto keep = [](ModInfo&) {};
  // The words for type and side match in upper or lower case, so "CODE" gives code, but " code"
  // with its blank does not match. Keys match exactly, so "Type" is ignored. texture_size takes
  // integers only: 9223372036854775807 still fits in 64 signed bits and is kept, while
  // 18446744073709551616, 64.0 and 6.4e1 leave the default of 32.
  const Case cases[] = {
      {"{}", keep},
      {"[]", keep},
      {"null", keep},
      {"5", keep},
      {"\"code\"", keep},
      {R"({"type": "CODE"})", [](ModInfo& m) { m.modtype = ModType::code; }},
      {R"({"type": "Theme"})", [](ModInfo& m) { m.modtype = ModType::theme; }},
      {R"({"type": "content"})", [](ModInfo& m) { m.modtype = ModType::content; }},
      {R"({"type": "Mod"})", keep},
      {R"({"type": 2})", keep},
      {R"({"type": " code"})", keep},
      {R"({"Type": "code"})", keep},
      {R"({"side": "Server"})", [](ModInfo& m) { m.side = ModSide::server; }},
      {R"({"side": "CLIENT"})", [](ModInfo& m) { m.side = ModSide::client; }},
      {R"({"side": "both"})", [](ModInfo& m) { m.side = ModSide::both; }},
      {R"({"side": "Universal"})", [](ModInfo& m) { m.side = ModSide::universal; }},
      {R"({"side": "everywhere"})", keep},
      {R"({"side": true})", keep},
      {R"({"texture_size": 64})", [](ModInfo& m) { m.texture_size = 64; }},
      {R"({"texture_size": -1})", [](ModInfo& m) { m.texture_size = -1; }},
      {R"({"texture_size": 0})", [](ModInfo& m) { m.texture_size = 0; }},
      {R"({"texture_size": 9223372036854775807})", [](ModInfo& m) { m.texture_size = INT64_MAX; }},
      {R"({"texture_size": 64.0})", keep},
      {R"({"texture_size": 6.4e1})", keep},
      {R"({"texture_size": "64"})", keep},
      {R"({"texture_size": 18446744073709551616})", keep},
      {R"({"texturesize": 64})", keep},
      {R"({"name": " Ex AMPLE ", "modid": "ExampleMod", "description": "d", "website": "w", "icon_path": "i.png"})",
       [](ModInfo& m) {
         // Free texts are taken as they stand, with outer blanks and capitals, unlike the words
         // for type and side.
         m.name = " Ex AMPLE ";
         m.modid = "ExampleMod";
         m.description = "d";
         m.website = "w";
         m.icon_path = "i.png";
       }},
      {R"({"name": 5, "modid": null, "iconPath": "i.png", "icon_path": ["i.png"]})", keep},
      {R"({"authors": ["", "Ann", 5]})", [](ModInfo& m) { m.authors = {"Ann"}; }},
      {R"({"authors": ["Bo", "Ann", "Bo"], "contributors": ["Cy", null, "Di"]})",
       [](ModInfo& m) {
         // Order and duplicates survive. The null between the contributors is skipped, as are the
         // empty text and the 5 in the case above.
         m.authors = {"Bo", "Ann", "Bo"};
         m.contributors = {"Cy", "Di"};
       }},
      {R"({"authors": "Ann", "contributors": {"a": "Cy"}})", keep},
      {R"({"version": ""})", keep},
      {R"({"version": "v1.2"})",
       [](ModInfo& m) {
         // The leading v is dropped. An empty text, as in the case above, gives no version,
         // whereas "v" alone further down gives a version that is present but has no digits.
         m.version = v({1, 2});
       }},
      {R"({"version": "1.2.0"})",
       [](ModInfo& m) {
         // The final zero is kept, since 1.2 and 1.2.0 are different versions.
         m.version = v({1, 2, 0});
       }},
      {R"({"version": "1.0-beta"})", keep},
      {R"({"version": "1.2.3.4"})", keep},
      {R"({"version": "v"})", [](ModInfo& m) { m.version = v({}); }},
      {R"({"version": 1})", keep},
      {R"({"dependencies": {"game": "1.19.0", "other": "*", "x": "", "y": 5, "Z": "v2"}})",
       [](ModInfo& m) {
         // "*" keeps other as a dependency without a version. The empty text and the number 5 drop
         // their keys x and y altogether.
         m.dependencies = {{"game", v({1, 19, 0})}, {"other", std::nullopt}, {"Z", v({2})}};
       }},
      {R"({"dependencies": ["game"]})", keep},
      {R"({"dependencies": "game"})", keep},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // The cases share one path, so each write has to replace the archive of the case before.
    write_mod_zip(dir / "m.zip", c.json);
    std::optional<ModInfo> info = read_modinfo(dir / "m.zip", true);
    ASSERT_TRUE(info);
    // Built anew in each round, so that the changes of one case do not leak into the next.
    ModInfo expected;
    c.change(expected);
    expect_info(*info, expected);
  }
}

// Without a node each reader falls back: get_low_str to the text its caller passes, the enums and
// texture_size to fixed values, and the lists, the version and the dependencies to an empty
// result.
TEST(ModInfoFields, RulesOnAbsentNodes) {
  EXPECT_EQ(get_low_str(std::nullopt, "dflt"), "dflt");
  EXPECT_EQ(get_modtype(std::nullopt), ModType::content);
  EXPECT_EQ(get_modside(std::nullopt), ModSide::universal);
  EXPECT_TRUE(get_seq_str(std::nullopt).empty());
  EXPECT_FALSE(get_version(std::nullopt));
  EXPECT_TRUE(get_moddeps(std::nullopt).empty());
  EXPECT_EQ(texture_size(std::nullopt), 32);

  json::Tree tree = json::parse(R"(["MiXeD \u00C9", 1])", "t");
  auto items = json::elements(json::root(tree));
  // Only ASCII letters are lowered.
  EXPECT_EQ(get_low_str(items[0], "d"), "mixed \xc3\x89");
  // The number 1 is no text, so the fallback comes back.
  EXPECT_EQ(get_low_str(items[1], "d"), "d");
  // @ and [ are the neighbours of A to Z, and the backtick and { those of a to z. A range check
  // that is off by one would show here: lowering @ (64) by adding 32 would turn it into a backtick
  // (96).
  json::Tree edges = json::parse(R"(["AZ@[az`{"])", "t");
  EXPECT_EQ(get_low_str(json::root(edges), "d"), "d");
  EXPECT_EQ(get_low_str(json::elements(json::root(edges))[0], "d"), "az@[az`{");
}

// The output has a capital first letter whatever case the JSON used, because the enum does not
// keep how its value was written.
TEST(ModInfoText, EnumNames) {
  EXPECT_EQ(to_string(ModType::theme), "Theme");
  EXPECT_EQ(to_string(ModType::content), "Content");
  EXPECT_EQ(to_string(ModType::code), "Code");
  EXPECT_EQ(to_string(ModSide::server), "Server");
  EXPECT_EQ(to_string(ModSide::client), "Client");
  EXPECT_EQ(to_string(ModSide::universal), "Universal");
  EXPECT_EQ(to_string(ModSide::both), "Both");
}

// The result is two parallel columns, labels and values. A single entry shares the row of its
// label. With two entries the label stands beside an empty value and each entry gets a row with a
// blank label, so two contributors make three rows. An empty list makes no row at all.
TEST(ModInfoText, ListFieldRows) {
  using Rows = std::pair<std::vector<std::string>, std::vector<std::string>>;
  EXPECT_EQ(add_list_field("authors", {}), Rows({}, {}));
  EXPECT_EQ(add_list_field("authors", {"Ann"}), Rows({"authors:"}, {"Ann"}));
  EXPECT_EQ(add_list_field("contributors", {"Ann", "Bo"}), Rows({"contributors:", "    ", "    "}, {"", "Ann", "Bo"}));
}

// Both columns are padded to their widest cell and each is followed by one blank. Here "texture
// size:" has 13 characters and "examplemod" has 10, so every row is 13 + 1 + 10 + 1 = 25
// characters long. Rows are separated by line breaks, and the last one has none.
TEST(ModInfoText, TheExampleByteForByte) {
  TempDir dir;
  write_mod_zip(
      dir / "m.zip",
      R"({"type": "Code", "modid": "examplemod", "name": "Example", "authors": ["Ann", "Bo"], "version": "1.2.0"})");
  std::optional<ModInfo> info = read_modinfo(dir / "m.zip", true);
  ASSERT_TRUE(info);
  EXPECT_EQ(to_string(*info),
            "type:         Code       \n"
            "side:         Universal  \n"
            "texture size: 32         \n"
            "name          Example    \n"
            "modid         examplemod \n"
            "authors:                 \n"
            "              Ann        \n"
            "              Bo         \n"
            "version:      1.2.0      ");
}

// The value column follows its longest cell: 9 characters for Universal, 13 for "A description", 6
// for Server. Type, side and texture size are printed even with default values, while empty texts,
// empty lists and a missing version leave out their rows.
TEST(ModInfoText, Forms) {
  struct Case {
    const char* what;
    ModInfo info;
    std::string expected;
  };
  const Case cases[] = {
      {"defaults: the three first rows only",
       {},
       "type:         Content   \n"
       "side:         Universal \n"
       "texture size: 32        "},
      {"every field",
       [] {
         ModInfo m;
         m.modtype = ModType::theme;
         m.side = ModSide::both;
         m.texture_size = -16;
         m.name = "N";
         m.modid = "m";
         m.description = "A description";
         m.website = "https://x";
         m.icon_path = "icon.png";
         m.authors = {"Ann"};
         m.contributors = {"Cy", "Di"};
         // The two digits, the branch and the branch digit come out joined as 1.0-rc.2.
         m.version = Version{{1, 0}, Branch::rc, {2}};
         m.dependencies = {{"game", v({1})}};  // never shown
         return m;
       }(),
       "type:         Theme         \n"
       "side:         Both          \n"
       "texture size: -16           \n"
       "name          N             \n"
       "modid         m             \n"
       "description   A description \n"
       "website       https://x     \n"
       "icon path     icon.png      \n"
       "authors:      Ann           \n"
       "contributors:               \n"
       "              Cy            \n"
       "              Di            \n"
       "version:      1.0-rc.2      "},
      {"empty name, no authors, an author-less contributor",
       [] {
         ModInfo m;
         m.modtype = ModType::code;
         m.side = ModSide::server;
         m.texture_size = 128;
         m.modid = "a";
         // A lone contributor stands on the row of its label, and the empty authors list before it
         // leaves no gap.
         m.contributors = {"Cy"};
         return m;
       }(),
       "type:         Code   \n"
       "side:         Server \n"
       "texture size: 128    \n"
       "modid         a      \n"
       "contributors: Cy     "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(to_string(c.info), c.expected);
  }
}

// Only the text of the path is judged, so none of these files has to exist. It must end in ".zip"
// in small letters; a name made up of nothing else will do, and folders in front do not matter.
TEST(ModInfoRead, ZipNameTest) {
  EXPECT_TRUE(is_zip_archive("a.zip"));
  EXPECT_TRUE(is_zip_archive("/x/.zip"));
  EXPECT_TRUE(is_zip_archive("dir.zip/a.zip"));
  EXPECT_FALSE(is_zip_archive("a.ZIP"));
  EXPECT_FALSE(is_zip_archive("a.zip.bak"));
  EXPECT_FALSE(is_zip_archive("a.zi"));
  EXPECT_FALSE(is_zip_archive("zip"));
  EXPECT_FALSE(is_zip_archive(""));
}

// Only an entry whose whole path is modinfo.json counts: the one below mymod/ comes earlier in the
// archive and is passed over. How the entry is compressed makes no difference to the result.
TEST(ModInfoRead, RootModinfoStoredOrDeflated) {
  TempDir dir;
  const std::string json = "\xef\xbb\xbf{\"modid\": \"a\"}\r\n";  // bytes are handed out unchanged
  write_stored_mod_zip(dir / "stored.zip", json);
  write_zip(dir / "deflated.zip",
            {{"assets/", ""}, {"mymod/modinfo.json", "no"}, {"modinfo.json", json}, {"zz.txt", "after"}});
  // Spans all the reads of this test, so the check at the end shows that none of them warned.
  CaptureCerr err;
  EXPECT_EQ(read_modinfo_raw(dir / "stored.zip", true), json);
  EXPECT_EQ(read_modinfo_raw(dir / "deflated.zip", true), json);
  // An entry of zero bytes is found and gives an empty text, which is not the same as finding no
  // entry.
  write_mod_zip(dir / "empty.zip", "");
  EXPECT_EQ(read_modinfo_raw(dir / "empty.zip", true), "");

  // A link is followed to its target, here a regular file.
  std::filesystem::create_symlink(dir / "stored.zip", dir / "link.zip");
  EXPECT_EQ(read_modinfo_raw(dir / "link.zip", true), json);
  EXPECT_EQ(err.text.str(), "");
}

// For each file both functions must give nothing, write exactly one warning and leave no
// descriptor open. The kind of file is judged before its name: pipe lacks the ending, yet it is
// reported as not existing because a FIFO is no regular file, while upper.ZIP is a regular file
// and fails on its name.
TEST(ModInfoRead, ExpectedProblemsWarnAndGiveNothing) {
  TempDir dir;
  // In these three archives the entry lies in a subfolder, differs in case, or is a folder itself,
  // so none of them counts as the root modinfo.json.
  write_zip(dir / "nested.zip", {{"mymod/", ""}, {"mymod/modinfo.json", "{}"}});
  write_zip(dir / "case.zip", {{"ModInfo.json", "{}"}});
  write_zip(dir / "folder.zip", {{"modinfo.json/", ""}});
  // An archive without entries is only its end record (libzip writes no file for it).
  write_file(dir / "none.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  // Not a zip archive at all, so opening it would fail: it must not be opened.
  write_file(dir / "upper.ZIP", "no archive");
  // A sound archive, turned down for its name alone.
  write_mod_zip(dir / "named.zip.bak", "{}");
  std::filesystem::create_directory(dir / "x.zip");
  std::filesystem::create_symlink(dir / "gone.zip", dir / "dangling.zip");
  std::filesystem::create_directory_symlink(dir / "x.zip", dir / "folder-link.zip");
  // Opened as an archive, a FIFO would wait for a writer for ever.
  ASSERT_EQ(::mkfifo((dir / "pipe.zip").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);

  struct Case {
    std::string file;
    std::string warning;
  };
  const Case cases[] = {
      {"nested.zip", "no modinfo file in archive"}, {"case.zip", "no modinfo file in archive"},
      {"folder.zip", "no modinfo file in archive"}, {"none.zip", "no modinfo file in archive"},
      {"upper.ZIP", "file is not a zip archive"},   {"named.zip.bak", "file is not a zip archive"},
      {"x.zip", "archive does not exist"},          {"missing.zip", "archive does not exist"},
      {"dangling.zip", "archive does not exist"},   {"folder-link.zip", "archive does not exist"},
      {"pipe.zip", "archive does not exist"},       {"pipe", "archive does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::size_t fds = open_fds();
    {
      // Each call gets a capture of its own. With a shared one the second check would find two
      // warnings.
      CaptureCerr err;
      EXPECT_FALSE(read_modinfo_raw(dir / c.file, true));
      EXPECT_EQ(err.text.str(), warn_prefix + c.warning + "\n");
    }
    {
      CaptureCerr err;
      EXPECT_FALSE(read_modinfo(std::filesystem::path(dir / c.file), false));  // report is not consulted
      EXPECT_EQ(err.text.str(), warn_prefix + c.warning + "\n");
    }
    EXPECT_EQ(open_fds(), fds);
  }
}

// These files exist and have the right ending, so a fault inside them throws and is not reported
// as a warning.
TEST(ModInfoRead, BrokenArchivesAndJsonEndTheRunAfterClosing) {
  TempDir dir;
  write_mod_zip(dir / "empty.zip", "");
  write_mod_zip(dir / "text.zip", "modid = a");
  // read_modinfo_raw hands out a leading byte order mark unchanged, but the parser does not take
  // it as JSON and stops at offset 0.
  write_mod_zip(dir / "bom.zip", "\xef\xbb\xbf{}");
  write_stored_mod_zip(dir / "crc.zip", "{\"modid\": \"abc\"}");
  {
    std::string bytes = read_file(dir / "crc.zip");
    // find gives the position of the opening quote, so + 3 is the c and the value becomes "abd".
    // The checksum kept in the archive still belongs to "abc".
    bytes[bytes.find("\"abc\"") + 3] = 'd';
    write_file(dir / "crc.zip", bytes);
  }
  write_zip(dir / "cut.zip", {{"modinfo.json", "{}"}, {"other", std::string(5000, 'q')}});
  {
    std::string bytes = read_file(dir / "cut.zip");
    // The end record of a zip archive without a comment takes 22 bytes, so cutting off 30 removes
    // it whole together with the tail of the central directory.
    write_file(dir / "cut.zip", bytes.substr(0, bytes.size() - 30));
  }
  // libzip refuses to add the same path twice, so the second entry gets another name of equal
  // length and is renamed in the finished bytes. Equal length keeps the offsets inside the archive
  // valid.
  write_zip(dir / "dup.zip", {{"modinfo.json", "{}"}, {"modinfo.jsoX", "[]"}});
  {
    std::string bytes = read_file(dir / "dup.zip");
    // An entry's name stands in its local header and again in the central directory, so the loop
    // goes on until no copy is left. Index 11 is the X, and overwriting it also keeps find from
    // stopping at the same place again.
    for (std::size_t at = bytes.find("modinfo.jsoX"); at != std::string::npos; at = bytes.find("modinfo.jsoX"))
      bytes[at + 11] = 'n';
    write_file(dir / "dup.zip", bytes);
  }
  write_file(dir / "plain.zip", "this is a text file\n");
  write_file(dir / "zero.zip", "");

  struct Case {
    std::string file;
    std::string message;  // after the archive's path
  };
  const Case cases[] = {
      {"empty.zip", ": modinfo.json: JSON parse error at offset 0: The document is empty."},
      {"text.zip", ": modinfo.json: JSON parse error at offset 0: Invalid value."},
      {"bom.zip", ": modinfo.json: JSON parse error at offset 0: Invalid value."},
      {"crc.zip", ": CRC-32 mismatch in entry modinfo.json"},
      {"cut.zip", ": truncated or damaged zip archive (no end of central directory)"},
      {"dup.zip", ": two entries with the path modinfo.json"},
      {"plain.zip", ": not a zip archive"},
      {"zero.zip", ": not a zip archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::size_t fds = open_fds();
    CaptureCerr err;
    try {
      read_modinfo(dir / c.file, true);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      // The right side is a std::string, so contents are compared and not pointers. / binds before
      // +, so the path is joined first and the message put after it.
      EXPECT_EQ(e.what(), dir / c.file + c.message);
    }
    EXPECT_EQ(err.text.str(), "");  // no warning first
    EXPECT_EQ(open_fds(), fds);
  }
}

// An archive that is there but cannot be read is no absence: the run ends, naming it. Root reads
// everything, so the reading is done by a child that gave up its rights.
TEST(ModInfoRead, AnArchiveThatCannotBeOpenedEndsTheRun) {
  TempDir dir;
  // The child runs as another user and must be able to pass through the folder, so that only the
  // rights of the file itself stop it.
  std::filesystem::permissions(dir.path, std::filesystem::perms::all);
  write_mod_zip(dir / "locked.zip", "{}");
  std::filesystem::permissions(dir / "locked.zip", std::filesystem::perms::none);
  // After fork the child works on its own copy of memory, so its result has to come back through a
  // pipe.
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(out[0]);
    std::string message = "cannot drop privileges";
    // The group goes first, because once the user id is given up the process may no longer change
    // its group ids. Both calls fail for an ordinary user, and then the test is skipped.
    if (::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0) {
      CaptureCerr err;
      // The bar parts the error from the warnings. With no warning the text ends in the bar, as
      // the parent expects.
      message = error_of([&] { read_modinfo(dir / "locked.zip", true); }) + "|" + err.text.str();
    }
    if (::write(out[1], message.data(), message.size()) < 0) _exit(2);
    // _exit keeps the child from running the remaining tests and from flushing output buffers
    // copied from the parent.
    _exit(0);
  }
  ::close(out[1]);
  std::string message;
  char buffer[512];
  // read reports the end only once every writing end is closed, so the parent has to close its own
  // out[1] before this loop or it would wait for ever.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (message == "cannot drop privileges") GTEST_SKIP() << message;
  EXPECT_EQ(message, dir / "locked.zip" + ": cannot read zip archive (Can't open file: Permission denied)|");
}

// Comments are skipped and a comma after the last element is accepted, in arrays as well as in
// objects.
TEST(ModInfoRead, JsonAsTheGameReadsIt) {
  TempDir dir;
  write_mod_zip(dir / "c.zip", R"(// a mod
{
  "modid": "commented", /* the id */
  "authors": ["Ann", "Bo",],
  "texture_size": 16,
})");
  std::optional<ModInfo> info = read_modinfo(dir / "c.zip", true);
  ASSERT_TRUE(info);
  ModInfo expected;
  expected.texture_size = 16;
  expected.modid = "commented";
  expected.authors = {"Ann", "Bo"};
  expect_info(*info, expected);

  // This depth is still parsed, and the array at the root leaves all the fields at their defaults.
  // One level more is refused, as deep.zip among the hostile archives shows.
  const std::size_t depth = 100000;
  write_mod_zip(dir / "deep.zip", std::string(depth, '[') + std::string(depth, ']'));
  info = read_modinfo(dir / "deep.zip", true);
  ASSERT_TRUE(info);
  expect_info(*info, {});
  // The depth is allowed here, so it is the missing closing brackets that make this fail.
  write_mod_zip(dir / "open.zip", std::string(depth, '['));
  EXPECT_THROW(read_modinfo(dir / "open.zip", true), Error);
}

// Archives that would cost far more memory than their size if read whole. `message` follows
// the archive's path in the error.
struct Hostile {
  std::string file;
  std::string message;
};

// liar.zip declares only 100 bytes and still gets this message, so the limit holds for what really
// comes out of the entry and not just for its declared size.
const std::string too_large = ": damaged zip archive in entry modinfo.json (inflates to more than 1048576 bytes)";

// Writes the hostile archives into dir.
std::vector<Hostile> hostile_archives(const TempDir& dir) {
  // Valid JSON throughout: read whole, each one would give a mod.
  write_inflating_zip(dir / "gib.zip", "modinfo.json", "{\"modid\": \"bomb\"", ' ', 1024, "}");
  // Declares 100 bytes and holds 256 MiB.
  write_inflating_zip(dir / "liar.zip", "modinfo.json", "{\"modid\": \"liar\"", ' ', 256, "}", 100);
  // Ten million brackets, about 19 KB on disk.
  write_inflating_zip(dir / "nested.zip", "modinfo.json", "", '[', 10, "");
  // Small enough to be read, too deep to be parsed.
  write_inflating_zip(dir / "deep.zip", "modinfo.json", "", '[', 1, "");
  // deep.zip holds 1048576 brackets, which is exactly the size limit, so it gets past the reader.
  // The parser then stops at offset 100000, the place of bracket number 100001 as offsets start at
  // 0.
  return {
      {"gib.zip", too_large},
      {"liar.zip", too_large},
      {"nested.zip", too_large},
      {"deep.zip",
       ": modinfo.json: JSON parse error at offset 100000: The document nests deeper than 100000 arrays and objects."},
  };
}

// Blanks after the object are valid JSON, so size alone decides: exact.zip inflates to 1048576
// bytes and is read, over.zip has one more and is refused.
TEST(ModInfoRead, ModinfoJsonBeyondOneMebibyteIsADamagedArchive) {
  TempDir dir;
  const std::size_t mib = 1 << 20;
  std::string head = "{\"modid\": \"edge\"}";
  write_stored_mod_zip(dir / "exact.zip", head + std::string(mib - head.size(), ' '));
  write_mod_zip(dir / "over.zip", head + std::string(mib + 1 - head.size(), ' '));
  std::optional<ModInfo> info = read_modinfo(dir / "exact.zip", true);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->modid, "edge");
  EXPECT_EQ(error_of([&] { read_modinfo(dir / "over.zip", true); }), dir / "over.zip" + too_large);

  std::vector<Hostile> cases = hostile_archives(dir);
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.file);
    // Refusing an entry while it is being inflated must still close the archive.
    std::size_t fds = open_fds();
    EXPECT_EQ(error_of([&] { read_modinfo(dir / c.file, true); }), dir / c.file + c.message);
    EXPECT_EQ(open_fds(), fds);
  }
}

// list-mods, show-mods and add-mods each meet every hostile archive and must end with status 1 and
// a single error. It names the archive as the command met it: the copy in the profile for
// list-mods, the path given with -f for the other two.
TEST(ModInfoRead, EveryCommandReadsHostileArchivesInBoundedMemory) {
  DataHome home;
  TempDir dir;
  const std::string data = home.data;
  home.profile("P", "name=P\n[mods]\n", {});
  std::vector<Hostile> cases = hostile_archives(dir);
  for (const Hostile& c : cases) {
    const std::string archive = dir / c.file;
    const std::string in_profile = data + "/P/mods/" + c.file;
    // list-mods is given no file, so the archive has to lie in the profile's mods folder.
    std::filesystem::copy_file(archive, in_profile);
    struct Run {
      std::vector<std::string> args;
      std::string named;  // the archive the error names
    };
    const Run runs[] = {
        {{"list-mods", "-p=P"}, in_profile},
        {{"show-mods", "-f=" + archive}, archive},
        {{"add-mods", "-p=P", "-f=" + archive}, archive},
    };
    for (const Run& run : runs) {
      SCOPED_TRACE(c.file + " " + run.args[0]);
      RunResult result = home.run(run.args);
      EXPECT_EQ(result.out, reset);
      EXPECT_EQ(result.err, run.named + c.message + "\n");
      EXPECT_EQ(result.status, 1);
      // Sanitizers need much memory of their own, so the bound of 64 MiB is checked only without
      // them. gib.zip alone would inflate to 1 GiB.
      if (!testing::sanitized()) {
        EXPECT_LT(result.peak_kib, 64 * 1024);
      }
    }
    // Left in place, this copy would still be there when list-mods runs for the next archive, and
    // the error could name the wrong file.
    std::filesystem::remove(in_profile);
    // Nothing was stored or entered.
    EXPECT_TRUE(std::filesystem::is_empty(data + "/.store"));
    EXPECT_EQ(read_file(data + "/P/profile"), "name=P\n[mods]\n");
  }
}

// The most nodes that 1 MiB of JSON can hold, one a number of one digit, in a mod that is
// otherwise sound: every command reads it whole and goes on.
TEST(ModInfoRead, TheDensestModinfoJsonWithinTheCapIsReadInBoundedMemory) {
  DataHome home;
  TempDir dir;
  const std::string data = home.data;
  home.profile("P", "name=P\n[mods]\n", {});
  // add-mods gets a profile of its own, because P already holds a copy of the archive.
  home.profile("Q", "name=Q\n[mods]\n", {});
  const std::string head = "{\"modid\": \"wide\", \"version\": \"1.0\", \"x\": [0", tail = "]}";
  // Each step adds a comma and a 0, two bytes for one more number. The condition keeps room for
  // them and for the tail, so the text ends at most one byte short of 1 MiB and does not pass it.
  std::string json = head;
  while (json.size() + 2 + tail.size() <= (std::size_t(1) << 20)) json += ",0";
  json += tail;
  const std::string archive = dir / "wide.zip";
  write_mod_zip(archive, json);
  std::filesystem::copy_file(archive, data + "/P/mods/wide.zip");

  struct Run {
    std::vector<std::string> args;
    std::string out;  // empty: only the status is checked
  };
  const Run runs[] = {
      {{"list-mods", "-p=P"}, "wide : 1.0 \n" + reset},
      {{"show-mods", "-f=" + archive}, ""},
      {{"add-mods", "-p=Q", "-f=" + archive}, ""},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.args[0]);
    RunResult result = home.run(run.args);
    if (!run.out.empty()) {
      EXPECT_EQ(result.out, run.out);
    }
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    if (!testing::sanitized()) {
      EXPECT_LT(result.peak_kib, 64 * 1024);
    }
  }
  // The add went through.
  EXPECT_EQ(read_file(data + "/Q/profile"), "name=Q\n[mods]\nwide=1.0\n");
}

}  // namespace
}  // namespace corvane::modinfo
