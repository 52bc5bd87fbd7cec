// End-to-end tests of list-mods, list-profiles and list-versions.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/support.hpp"

namespace fs = std::filesystem;
using namespace corvane::testing;

namespace {

// Gives each test a fresh temporary home whose data directory, corvane, starts with only an empty
// .store and an empty .current. Tests write profiles and archives below base, start the program
// through run, and compare standard output, standard error and exit status, mostly with exact
// text. Rows within one folder follow the order of the file system, so where that matters the
// expected text is built from listing_order. Tests that need a fixed order spread their mods over
// several profiles and name these on the command line.
struct ListTest : ::testing::Test {
  TempDir home;
  // Members are initialised in the order they are declared, so home has to stay above base, whose
  // value is built from it.
  std::string base = home / "corvane";

  // .current gets neither a mods folder nor a header here; ModsOfAnEmptyCurrentProfile relies on
  // that to show that list-mods adds both.
  void SetUp() override {
    fs::create_directories(base + "/.store");
    fs::create_directories(base + "/.current");
  }

  // A profile folder with its header and mods folder.
  std::string make_profile(const std::string& name, const std::string& header) {
    std::string dir = base + "/" + name;
    fs::create_directories(dir + "/mods");
    // An empty header still makes the file. Such a profile is listed with an empty name, while a
    // folder with no header file draws a warning.
    write_file(dir + "/profile", header);
    return dir;
  }

  // Passing the fixture's home makes the program find base as its data directory without a -d
  // option.
  RunResult run(const std::vector<std::string>& args) { return run_corvane(args, "", home.path); }
};

// The entry names of a folder in the order the file system lists them.
std::vector<std::string> listing_order(const std::string& dir) {
  std::vector<std::string> names;
  // directory_iterator promises no particular order. The tests count on the program meeting the
  // entries in the same order, so a folder must not change between this listing and the run it is
  // compared with.
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  return names;
}

TEST_F(ListTest, ModsOfCurrentProfileInBothStyles) {
  std::string mods = base + "/.current/mods";
  fs::create_directories(mods);
  // The mod id comes from modinfo.json, not from the file name.
  write_mod_zip(mods + "/first.zip", modinfo_json("modA", "1.2.3"));
  write_mod_zip(mods + "/second.zip", "{\"modid\": \"longmod\"}");
  // With just two entries, knowing the first settles the whole order.
  bool a_first = listing_order(mods).front() == "first.zip";

  // Each column is padded to its longest value and followed by one space. Next to longmod (7),
  // modA gets three spaces of padding; next to 1.2.3 (5), the ? of a mod without a version gets
  // four.
  std::string row_a = "modA    : 1.2.3 ", row_long = "longmod : ?     ";
  RunResult table = run({"list-mods"});
  EXPECT_EQ(table.out, (a_first ? row_a + "\n" + row_long : row_long + "\n" + row_a) + "\n" + reset);
  EXPECT_EQ(table.err, "");
  EXPECT_EQ(table.status, 0);

  RunResult raw = run({"list-mods", "--raw"});
  // The raw form has no padding and ends each mod with a space. A mod without a version loses the
  // colon too.
  EXPECT_EQ(raw.out, (a_first ? "modA:1.2.3 longmod " : "longmod modA:1.2.3 ") + reset);
  EXPECT_EQ(raw.err, "");
  EXPECT_EQ(raw.status, 0);
}

TEST_F(ListTest, ModsOfSeveralProfilesFormOneListInTheGivenOrder) {
  // Both profiles hold the same id, so the version tells which one a row came from. Naming Q twice
  // gives its row twice: rows are neither merged nor sorted.
  write_mod_zip(make_profile("P", "name=P") + "/mods/m.zip", modinfo_json("m", "1.0.0"));
  write_mod_zip(make_profile("Q", "name=Q") + "/mods/m.zip", modinfo_json("m", "2.0.0"));

  RunResult result = run({"list-mods", "-p=Q P Q"});
  EXPECT_EQ(result.out, "m : 2.0.0 \nm : 1.0.0 \nm : 2.0.0 \n" + reset);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

TEST_F(ListTest, ModsSkipsMissingProfilesAndEntriesThatAreNoMods) {
  std::string dir = make_profile("P", "name=P");
  write_mod_zip(dir + "/mods/a.zip", modinfo_json("a", "1.0"));
  write_file(dir + "/mods/notes.txt", "not an archive");
  fs::create_directories(dir + "/mods/sub.zip");  // a folder, whatever its name
  // If the program went into the folder, this mod would show up as a row of its own.
  write_mod_zip(dir + "/mods/sub.zip/inner.zip", modinfo_json("inner", "9.9.9"));
  // A modinfo.json inside a folder of the archive does not count, so this one draws the warning
  // for having none.
  write_zip(dir + "/mods/nomodinfo.zip", {{"other/modinfo.json", "{}"}});
  // A link whose target is missing counts as a file, and is read like one.
  fs::create_symlink(home / "nowhere.zip", dir + "/mods/gone.zip");
  // A link is taken for what it points to: a folder is passed over, an archive read.
  fs::create_directory_symlink(dir + "/mods/sub.zip", dir + "/mods/folder-link.zip");
  fs::create_symlink(dir + "/mods/a.zip", dir + "/mods/archive-link.zip");

  RunResult result = run({"list-mods", "-p=missing P"});
  // One row comes from a.zip and one from archive-link.zip. As they are equal, their order needs
  // no care.
  EXPECT_EQ(result.out, "a : 1.0 \na : 1.0 \n" + reset);
  // The entry warnings come in listing order.
  std::string expected_err = warning("profile not found");
  // Entries without a branch here, such as sub.zip and folder-link.zip, must be passed over
  // without a warning.
  for (const std::string& name : listing_order(dir + "/mods")) {
    if (name == "notes.txt") expected_err += warning("file is not a zip archive");
    if (name == "nomodinfo.zip") expected_err += warning("no modinfo file in archive");
    if (name == "gone.zip") expected_err += warning("archive does not exist");
  }
  EXPECT_EQ(result.err, expected_err);
  EXPECT_EQ(result.status, 0);
}

TEST_F(ListTest, ModsOfAnEmptyCurrentProfile) {
  RunResult table = run({"list-mods"});
  EXPECT_EQ(table.out, "No mods present\n" + reset);
  EXPECT_EQ(table.err, "");
  EXPECT_EQ(table.status, 0);
  // Looking the profile up gives it a mods folder and an empty header.
  EXPECT_TRUE(fs::is_directory(base + "/.current/mods"));
  EXPECT_EQ(read_file(base + "/.current/profile"), "");

  RunResult raw = run({"list-mods", "-r"});
  // Only the table form says that there are no mods; the raw form stays empty.
  EXPECT_EQ(raw.out, reset);
  EXPECT_EQ(raw.err, "");
  EXPECT_EQ(raw.status, 0);
}

TEST_F(ListTest, ModsWithNoProfileFoundPrintsNoMods) {
  RunResult result = run({"list-mods", "-p=nothere ../x"});
  EXPECT_EQ(result.out, "No mods present\n" + reset);
  EXPECT_EQ(result.err, warning("profile not found") + warning("profile not found"));
  EXPECT_EQ(result.status, 0);
  // A name that finds no folder makes none, inside or outside the data directory.
  EXPECT_FALSE(exists(base + "/nothere"));
  // From the data directory, ../x would be this path.
  EXPECT_FALSE(exists(home / "x"));
}

TEST_F(ListTest, ModsThroughLinkedCurrentProfile) {
  std::string dir = make_profile("P", "name=P");
  write_mod_zip(dir + "/mods/a.zip", modinfo_json("a", "2.1.0-rc.1"));
  fs::create_symlink(dir + "/profile", base + "/.current/profile");
  fs::create_symlink(dir + "/mods", base + "/.current/mods");

  RunResult result = run({"list-mods"});
  EXPECT_EQ(result.out, "a : 2.1.0-rc.1 \n" + reset);
  EXPECT_EQ(result.err, "");
  // Looking up .current adds a missing mods folder, so this makes sure that an existing link is
  // not replaced by a real folder.
  EXPECT_TRUE(fs::is_symlink(base + "/.current/mods"));
}

TEST_F(ListTest, ModsEndsTheRunOnADamagedArchiveBeforePrintingTheList) {
  std::string dir = make_profile("P", "name=P");
  write_mod_zip(dir + "/mods/a.zip", modinfo_json("a", "1.0.0"));
  // The text begins with the signature of a zip entry, so it passes for an archive until it is
  // read further. A file without it, like notes.txt above, only draws a warning.
  write_file(dir + "/mods/broken.zip", "PK\x03\x04 this is no archive");

  RunResult result = run({"list-mods", "-p=P"});
  // The good a.zip is not printed either, whichever of the two entries comes first.
  EXPECT_EQ(result.out, reset);
  EXPECT_NE(result.err, "");
  EXPECT_EQ(result.status, 1);
}

TEST_F(ListTest, ProfilesOfAnEmptyDataDirectoryIsOneEmptyLine) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"list-profiles"}, {"list-profiles", "--raw"}}) {
    RunResult result = run(args);
    // .store and .current do not count as profiles, so no names are left, yet the closing newline
    // is still printed.
    EXPECT_EQ(result.out, "\n" + reset);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
}

TEST_F(ListTest, ProfilesAreTheHeaderNamesInListingOrder) {
  make_profile("alpha", "name=\"Alpha One\"");
  make_profile("empty", "");
  // Has the same name as alpha, this time without quotes, to show that equal names are all listed.
  make_profile("twin", "name=Alpha One\n[mods]\na=1.0\n");
  make_profile(".hidden", "name=hidden");
  write_file(base + "/afile", "name=file");
  fs::create_directories(home / "elsewhere");
  write_file(home / "elsewhere/profile", "name=linked");
  fs::create_directory_symlink(home / "elsewhere", base + "/link");

  std::vector<std::string> names;
  // .store, .current, .hidden and the plain file afile match no branch: they are left out without
  // a warning.
  for (const std::string& entry : listing_order(base)) {
    if (entry == "alpha" || entry == "twin") names.push_back("Alpha One");
    if (entry == "empty") names.push_back("");
    if (entry == "link") names.push_back("linked");
  }
  std::string lines, words;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The separator goes between names, so an empty name still takes its place: an empty line in
    // the table, two spaces in a row in the raw form.
    lines += (i ? "\n" : "") + names[i];
    words += (i ? " " : "") + names[i];
  }

  RunResult table = run({"list-profiles"});
  EXPECT_EQ(table.out, lines + "\n" + reset);
  EXPECT_EQ(table.err, "");
  EXPECT_EQ(table.status, 0);

  RunResult raw = run({"list-profiles", "-r"});
  EXPECT_EQ(raw.out, words + "\n" + reset);
  EXPECT_EQ(raw.err, "");
}

TEST_F(ListTest, ProfilesLeaveOutFoldersWithoutAValidHeader) {
  make_profile("good", "name=good");
  make_profile("bad", "=\n");
  fs::create_directories(base + "/bare");

  RunResult result = run({"list-profiles"});
  // The header error goes to standard output with its line and column, here the first character,
  // and comes before the list in any listing order. The missing header is reported on standard
  // error instead.
  EXPECT_EQ(result.out, base + "/bad/profile(1, 1) Error: invalid token: =\ngood\n" + reset);
  EXPECT_EQ(result.err, warning("header not found"));
  EXPECT_EQ(result.status, 0);
  // Listing only reads: the folder without a header stays without one.
  EXPECT_FALSE(exists(base + "/bare/profile"));
}

TEST_F(ListTest, VersionsPrintsNothing) {
  write_mod_zip(make_profile("P", "name=P") + "/mods/a.zip", modinfo_json("a", "1.0.0"));
  for (const auto& args : std::vector<std::vector<std::string>>{{"list-versions"}, {"list-versions", "-m=a b:1.0"}}) {
    RunResult result = run(args);
    // A stored mod and a -m list make no difference: the command succeeds without printing
    // anything.
    EXPECT_EQ(result.out, reset);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
}

}  // namespace

// Many kinds of mod id and version, one profile each so that the rows come in the given order.
TEST_F(ListTest, ModsTableAndRawFormOfVariedArchivesByteForByte) {
  // The version rules show in pairs. A leading v is dropped, but a leading space makes the version
  // unknown. A trailing newline or the dot after rc is cut off, while a fourth number spoils the
  // whole. 01.002 becomes 1.2. An id or version that is no string counts as missing, and of
  // repeated keys the first is used.
  const std::vector<std::string> modinfos = {
      R"({"modid": "a", "version": "1.2.3"})",
      R"({"modid": "longer-mod-id", "version": "v2.0"})",
      R"({"modid": "rc", "version": "1.0.0-rc.2", "dependencies": {"game": "1.19.4", "bad": "x.y"}})",
      R"({"modid": "pre", "version": "3-pre"})",
      R"({"modid": "four", "version": "1.2.3.4"})",
      R"({"modid": "num", "version": 5})",
      R"({"version": "1.0"})",
      R"({"modid": "m\u00f6d\u00e9", "version": "0.1"})",  // two bytes each: the column counts bytes
      R"({"modid": "rcdot", "version": "1.0.0-rc."})",
      R"({"modid": "trail", "version": "1.2.3\n"})",
      R"({"modid": "lead", "version": " 1.2"})",
      R"({"modid": 7, "version": "01.002"})",
      "// comment\n{\"modid\": \"Esc\\\"aped\", \"version\": \"\",}",
      "[]",
      R"({"modid": "dup", "modid": "second", "version": "9", "version": "8"})",
  };
  std::string names;
  for (std::size_t i = 0; i < modinfos.size(); ++i) {
    std::string name = "P" + std::to_string(i + 10);
    write_mod_zip(make_profile(name, "name=" + name) + "/mods/m.zip", modinfos[i]);
    names += (i ? " " : "") + name;
  }

  RunResult table = run({"list-mods", "-p=" + names});
  // The id column is 13 bytes wide, from longer-mod-id, and the version column 10, from
  // 1.0.0-rc.2. The id with two accented letters has four letters but six bytes, so it gets seven
  // spaces of padding. Its literal is split because the d would otherwise be read as another digit
  // of the hex escape.
  EXPECT_EQ(table.out,
            "a             : 1.2.3      \n"
            "longer-mod-id : 2.0        \n"
            "rc            : 1.0.0-rc.2 \n"
            "pre           : 3-pre      \n"
            "four          : ?          \n"
            "num           : ?          \n"
            "              : 1.0        \n"
            "m\xc3\xb6" "d\xc3\xa9        : 0.1        \n"
            "rcdot         : 1.0.0-rc   \n"
            "trail         : 1.2.3      \n"
            "lead          : ?          \n"
            "              : 1.2        \n"
            "Esc\"aped      : ?          \n"
            "              : ?          \n"
            "dup           : 9          \n" + reset);
  EXPECT_EQ(table.err, "");
  EXPECT_EQ(table.status, 0);

  RunResult raw = run({"list-mods", "-p=" + names, "--raw"});
  // A missing id leaves only the colon and version. The "[]" archive has neither, so it leaves an
  // empty word, seen as two spaces before dup:9.
  EXPECT_EQ(raw.out,
            "a:1.2.3 longer-mod-id:2.0 rc:1.0.0-rc.2 pre:3-pre four num :1.0 m\xc3\xb6" "d\xc3\xa9:0.1 "
            "rcdot:1.0.0-rc trail:1.2.3 lead :1.2 Esc\"aped  dup:9 " + reset);
  EXPECT_EQ(raw.err, "");
  EXPECT_EQ(raw.status, 0);
}
