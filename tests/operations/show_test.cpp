// End-to-end tests of show-mods and show-profiles.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/support.hpp"

namespace fs = std::filesystem;
using namespace corvane::testing;

namespace {

// Gives each test its own home with an empty store and a .current folder that has no header yet.
// Tests add archives and profiles first and then start the program on that home.
struct ShowTest : ::testing::Test {
  TempDir home;
  // Members are initialised in the order they are declared, and base needs home just as store
  // needs base, so the three must keep this order.
  std::string base = home / "corvane";
  std::string store = base + "/.store";

  void SetUp() override {
    fs::create_directories(store);
    fs::create_directories(base + "/.current");
  }

  // Stores an archive of the mod under the file name (path-friendly version + ".zip").
  void store_mod(const std::string& modid, const std::string& file, const std::string& version) {
    // The file name and the version inside the archive are independent arguments, so a test can
    // store a name that does not parse as a version.
    fs::create_directories(store + "/" + modid);
    write_mod_zip(store + "/" + modid + "/" + file, modinfo_json(modid, version));
  }

  // Calling this again with the same name replaces the header, which the table of header variants
  // relies on.
  std::string make_profile(const std::string& name, const std::string& header) {
    std::string dir = base + "/" + name;
    fs::create_directories(dir + "/mods");
    write_file(dir + "/profile", header);
    return dir;
  }

  // Without input, a question meets the end of input and the run ends with status 1, so a question
  // that a test did not expect cannot pass unnoticed.
  RunResult run(const std::vector<std::string>& args, const std::string& input = "") {
    return run_corvane(args, input, home.path);
  }
};

// The block shown for an archive made by modinfo_json, for ids and versions of at most 9 bytes
// (so the value column stays as wide as "Universal").
std::string block(const std::string& heading, const std::string& modid, const std::string& version) {
  // Pads to 10 bytes, the 9 of "Universal" plus one space: "somemod" has 7 bytes and gets 3
  // spaces. A value over 10 bytes would make the unsigned subtraction wrap round to a huge count,
  // which std::string refuses with an exception.
  auto cell = [](const std::string& value) { return value + std::string(10 - value.size(), ' '); };
  // The heading is a parameter of its own because it is the mod id for stored mods but the file
  // name for archives given by path.
  return "[" + heading + "]\n" +
         "type:         Content   \n"
         "side:         Universal \n"
         "texture size: 32        \n"
         "modid         " + cell(modid) + "\n" +
         "version:      " + cell(version) + "\n";
}

// Has no newline at the end. Tests append the next expected output directly, since the piped
// answer is not echoed.
const std::string question = "Version not found. Use latest? [y/N] ";

TEST_F(ShowTest, ModsWithNothingGivenPrintsTheUsageLines) {
  RunResult result = run({"show-mods"});
  EXPECT_EQ(result.out,
            "Usage: corvane show-mods [-m=\"MODID[:VERSION]...\"] [-f=\"FILENAME...\"] [OPTION...]\n"
            "Print information about mods \n" + reset);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

TEST_F(ShowTest, ModsShowsTheFullModInfo) {
  fs::create_directories(store + "/examplemod");
  // Written out by hand, as this test needs a name and authors. The id examplemod has 10 bytes,
  // one more than block() is made for.
  write_mod_zip(store + "/examplemod/1-2-0.zip",
                R"({"type": "Code", "modid": "examplemod", "name": "Example", "authors": ["Ann", "Bo"],)"
                R"( "version": "1.2.0", "side": "Server"})");
  RunResult result = run({"show-mods", "-m=examplemod:1.2.0"});
  // The longest value sets the column width, here 10 bytes plus one space. The texture size is
  // absent from the JSON and appears as the default 32. Two authors go on lines of their own under
  // the label.
  EXPECT_EQ(result.out,
            "[examplemod]\n"
            "type:         Code       \n"
            "side:         Server     \n"
            "texture size: 32         \n"
            "name          Example    \n"
            "modid         examplemod \n"
            "authors:                 \n"
            "              Ann        \n"
            "              Bo         \n"
            "version:      1.2.0      \n" + reset);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

TEST_F(ShowTest, ModsShowsIdentitiesBeforeFilesWithEmptyLinesBetween) {
  // Two versions of a are stored so that asking for a without a version has to choose, and the
  // newest, 2.0.0, must win.
  store_mod("a", "1-0-0.zip", "1.0.0");
  store_mod("a", "2-0-0.zip", "2.0.0");
  store_mod("b", "3-1-0.zip", "3.1.0");
  fs::create_directories(home / "dir");
  write_mod_zip(home / "dir/some.zip", modinfo_json("c", "0.1.0"));

  // The file is given first on the command line, yet shown last.
  RunResult result = run({"show-mods", "-f=" + home / "dir/some.zip", "-m=a b:3.1.0"});
  // Empty lines stand between blocks only, with none after the last. The third block is headed by
  // the file name some.zip although the mod inside is c.
  EXPECT_EQ(result.out, block("a", "a", "2.0.0") + "\n" + block("b", "b", "3.1.0") + "\n" +
                            block("some.zip", "c", "0.1.0") + reset);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

TEST_F(ShowTest, ModsFailingEntriesStillCountForTheEmptyLines) {
  store_mod("a", "1-0-0.zip", "1.0.0");
  RunResult result = run({"show-mods", "-m=nomod a", "-f=missing.zip"});
  // Three entries give two separators whether or not an entry shows anything: the first newline
  // follows nomod and the last follows the block of a, ahead of the missing file.
  EXPECT_EQ(result.out, "\n" + block("a", "a", "1.0.0") + "\n" + reset);
  // An unknown mod id gives two warnings, the cause and then the summary. A missing file gives the
  // summary alone.
  EXPECT_EQ(result.err,
            warning("nomod not found") + warning("failed to show nomod") + warning("failed to show missing.zip"));
  EXPECT_EQ(result.status, 0);
  // Showing only reads: no mod folder is made for a mod id not found.
  EXPECT_FALSE(exists(store + "/nomod"));
}

TEST_F(ShowTest, ModsAsksBeforeUsingTheNewestForAVersionThatDoesNotParse) {
  // With two versions in the store, the accepted case can show that "latest" leads to 2.0.0.
  store_mod("somemod", "1-0-0.zip", "1.0.0");
  store_mod("somemod", "2-0-0.zip", "2.0.0");

  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string err;
  };
  // A refusal, given by "n" or by an empty line, fails only this entry, and the run still ends
  // with status 0. In the last case the question is printed and the "n" obeyed despite --yes.
  const std::vector<Case> cases = {
      {{"show-mods", "-m=somemod:latest"}, "n\n", question, warning("failed to show somemod")},
      {{"show-mods", "-m=somemod:latest"}, "\n", question, warning("failed to show somemod")},
      {{"show-mods", "-m=somemod:latest"}, "y\n", question + block("somemod", "somemod", "2.0.0"), ""},
      // --yes does not answer this question.
      {{"show-mods", "-m=somemod:latest", "--yes"}, "n\n", question, warning("failed to show somemod")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    RunResult result = run(c.args, c.input);
    EXPECT_EQ(result.out, c.out + reset);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 0);
  }
}

// The option -y does not replace the missing answer. The end of input stops the whole run with
// status 1, unlike a refusal, which costs one entry.
TEST_F(ShowTest, ModsEndOfInputAtTheQuestionEndsTheRun) {
  store_mod("somemod", "1-0-0.zip", "1.0.0");
  RunResult result = run({"show-mods", "-m=somemod:latest", "-y"});
  EXPECT_EQ(result.out, question + reset);
  EXPECT_NE(result.err, "");
  EXPECT_EQ(result.status, 1);
}

TEST_F(ShowTest, ModsTakesAParsedVersionAsGivenWithoutAQuestion) {
  store_mod("somemod", "1-0-0.zip", "1.0.0");
  // The mod has a folder in the store, so it counts as known, but there is no version to choose
  // from.
  store_mod("other", "readme.txt", "9.9.9");  // no archive name that parses

  struct Case {
    std::string mod;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"somemod:3.0.0", warning("somemod (v3.0.0) not found")},
      // 1.0 is not 1.0.0.
      {"somemod:1.0", warning("somemod (v1.0) not found")},
      // An empty version part is the empty version.
      {"somemod:", warning("somemod (v) not found")},
      // Without a parseable name the newest is the empty version.
      {"other", warning("other (v) not found")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mod);
    // The "y" is there to be ignored. Had the question been asked, it would show in the output and
    // the answer would accept the stored 1.0.0, so a bare reset proves that the request failed
    // without asking.
    RunResult result = run({"show-mods", "-m=" + c.mod}, "y\n");
    EXPECT_EQ(result.out, reset);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 0);
  }
}

TEST_F(ShowTest, ModsRefusesModIdsThatLeaveTheStore) {
  // A stored-looking archive outside the store must not be reachable through the mod id.
  fs::create_directories(base + "/evil");
  // The archive is well formed and its name parses. From the store, ../evil leads straight to it,
  // so only a check of the mod id can keep it from being shown.
  write_mod_zip(base + "/evil/1-0-0.zip", modinfo_json("evil", "1.0.0"));
  RunResult result = run({"show-mods", "-m=../evil:1.0.0 .."});
  // One newline separates the two refused entries.
  EXPECT_EQ(result.out, "\n" + reset);
  EXPECT_EQ(result.err, warning("../evil not found") + warning("failed to show ../evil") +
                            warning(".. not found") + warning("failed to show .."));
  EXPECT_EQ(result.status, 0);
}

TEST_F(ShowTest, ModsWarnsForFilesThatAreNoModArchives) {
  fs::create_directories(home / "dir");
  write_file(home / "dir/notes.txt", "text");
  // A real zip archive that merely lacks the mod information, so it passes the archive check and
  // gets a different warning from the text file.
  write_zip(home / "dir/plain.zip", {{"readme.txt", "no modinfo"}});
  fs::create_directories(home / "dir/folder.zip");

  // The last path ends in a slash, yet the warning has to name folder.zip and not an empty file
  // name.
  RunResult result = run({"show-mods", "-f=" + home / "dir/notes.txt " + home / "dir/plain.zip " +
                                           home / "dir/folder.zip/"});
  // Three entries that show nothing still leave their two separators.
  EXPECT_EQ(result.out, "\n\n" + reset);
  EXPECT_EQ(result.err, warning("file is not a zip archive") + warning("failed to show notes.txt") +
                            warning("no modinfo file in archive") + warning("failed to show plain.zip") +
                            warning("failed to show folder.zip"));
  EXPECT_EQ(result.status, 0);
}

TEST_F(ShowTest, ModsFileRelativeToTheWorkingFolder) {
  fs::create_directories(home / "work/dir");
  write_mod_zip(home / "work/dir/some.zip", modinfo_json("c", "0.1.0"));
  // Calls run_corvane directly because run() has no parameter for the working folder. The relative
  // path must be resolved against that folder and not against the home.
  RunResult result = run_corvane({"show-mods", "-f=dir/some.zip"}, "", home.path, home / "work");
  EXPECT_EQ(result.out, block("some.zip", "c", "0.1.0") + reset);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

TEST_F(ShowTest, ModsDamagedArchiveEndsTheRunAfterWhatWasShown) {
  fs::create_directories(home / "dir");
  write_mod_zip(home / "dir/good.zip", modinfo_json("g", "1.0.0"));
  // Starts with the signature of a zip entry but has no valid archive behind it. The space after
  // \x04 also ends the hex escape, which would otherwise take in the letters d and a.
  write_file(home / "dir/bad.zip", "PK\x03\x04 damaged");
  // The good archive is given again after the damaged one. It must not appear a second time,
  // because damage ends the run where a file of the wrong kind only causes a warning.
  RunResult result = run({"show-mods", "-f=" + home / "dir/good.zip " + home / "dir/bad.zip " + home / "dir/good.zip"});
  // The separator is already out when the damaged archive is reached, so it follows the first
  // block.
  EXPECT_EQ(result.out, block("good.zip", "g", "1.0.0") + "\n" + reset);
  EXPECT_NE(result.err, "");
  EXPECT_EQ(result.status, 1);
}

TEST_F(ShowTest, ProfilesShowsNameAndModTable) {
  make_profile("alpha", "name=alpha\n[mods]\nx=1.2.0\ny\n");
  RunResult result = run({"show-profiles", "-p=alpha"});
  // An entry without a value keeps its row. Its empty cell is padded to the width of "1.2.0", so
  // both rows are 9 bytes long.
  EXPECT_EQ(result.out, "[main]\nname: alpha\n[mods]\nx: 1.2.0 \ny:       \n" + reset);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

TEST_F(ShowTest, ProfilesHeaderVariants) {
  struct Case {
    std::string header;
    std::string out;
  };
  // A missing name leaves its line empty, while a [mods] section without entries loses its heading
  // too. When name is repeated the last value counts, but repeated mods each keep a row. Quotes
  // are dropped from the value, and a header needs no newline at its end.
  const std::vector<Case> cases = {
      {"[mods]\na=1.0\n", "[main]\nname: \n[mods]\na: 1.0 \n"},
      {"name=\"beta\"", "[main]\nname: beta\n"},
      // An entry with an empty mod id is left out of the table.
      {"[mods]\n\"\"=1.0\nx=2\n", "[main]\nname: \n[mods]\nx: 2 \n"},
      {"name=beta\n[mods]\n", "[main]\nname: beta\n"},
      // A value that does not parse gives an empty version cell.
      {"name=gamma\n[mods]\nlongname=0.4.0-rc.2\nx=latest\n",
       "[main]\nname: gamma\n[mods]\nlongname: 0.4.0-rc.2 \nx:                   \n"},
      // Other sections, other keys and repeated entries.
      {"name=a\nname=b\nother=1\n[extra]\nz=1\n[mods]\nm=1\nm=2\n",
       "[main]\nname: b\n[mods]\nm: 1 \nm: 2 \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    // Each round overwrites the header of the same profile, so the cases share one home.
    make_profile("p", c.header);
    RunResult result = run({"show-profiles", "-p=p"});
    EXPECT_EQ(result.out, c.out + reset);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
}

TEST_F(ShowTest, ProfilesSeparatesEveryNameByAnEmptyLine) {
  make_profile("alpha", "name=alpha");
  make_profile("bad", "=\n");
  fs::create_directories(base + "/bare");
  RunResult result = run({"show-profiles", "-p=alpha missing bad bare alpha"});
  // Five names give four separators. Two follow the first block, as the missing profile prints
  // nothing between them, and two follow the error line, as bare prints nothing either. The syntax
  // error itself goes to stdout, the warnings to stderr.
  EXPECT_EQ(result.out, "[main]\nname: alpha\n\n\n" + base + "/bad/profile(1, 1) Error: invalid token: =\n\n\n" +
                            "[main]\nname: alpha\n" + reset);
  EXPECT_EQ(result.err, warning("header not found") + warning("header not found in profile missing") +
                            warning("deformed header in bad") + warning("header not found") +
                            warning("header not found in profile bare"));
  EXPECT_EQ(result.status, 0);
  // Showing only reads.
  EXPECT_FALSE(exists(base + "/bare/profile"));
  EXPECT_FALSE(exists(base + "/missing"));
}

TEST_F(ShowTest, ProfilesDefaultsToTheCurrentProfile) {
  // The fixture makes .current without a header, which is the state this first run needs.
  RunResult fresh = run({"show-profiles"});
  EXPECT_EQ(fresh.out, reset);
  EXPECT_EQ(fresh.err, warning("header not found") + warning("header not found in profile .current"));
  EXPECT_EQ(fresh.status, 0);
  EXPECT_FALSE(exists(base + "/.current/profile"));

  std::string dir = make_profile("alpha", "name=alpha\n[mods]\nx=1.2.0\n");
  // Only the header is linked, and reading it through the link is enough to show the profile.
  fs::create_symlink(dir + "/profile", base + "/.current/profile");
  RunResult linked = run({"show-profiles"});
  EXPECT_EQ(linked.out, "[main]\nname: alpha\n[mods]\nx: 1.2.0 \n" + reset);
  EXPECT_EQ(linked.err, "");
}

TEST_F(ShowTest, ProfilesRefusesNamesThatLeaveTheDataDirectory) {
  // A header outside the data directory must not be shown through a profile name.
  write_file(home / "profile", "name=outside");
  fs::create_directories(home / "x");
  write_file(home / "x/profile", "name=outside");
  RunResult result = run({"show-profiles", "-p=.. ../x"});
  EXPECT_EQ(result.out, "\n" + reset);
  // One warning for each name, where a profile that is merely missing gives two.
  EXPECT_EQ(result.err, warning("header not found in profile ..") + warning("header not found in profile ../x"));
  EXPECT_EQ(result.status, 0);
}

}  // namespace

TEST_F(ShowTest, ModsOfVariedArchivesByteForByte) {
  TempDir dir;
  // The entries "" and 3 among the authors are dropped. A single contributor stays on the line of
  // its label, while two authors go below theirs. The JSON escape becomes a real tab and counts as
  // one byte of width; the website with 24 bytes sets the column to 25. Dependencies are not
  // shown.
  write_mod_zip(dir / "rich.zip", R"({
  "type": "Code", "side": "Client", "texture_size": 64,
  "name": "Rich Mod", "modid": "richmod", "description": "Does\tmany things",
  "website": "https://example.org/rich", "icon_path": "icon.png",
  "authors": ["Ann", "", 3, "Bo"], "contributors": ["Cy"],
  "version": "2.1.0-pre.3", "dependencies": {"game": "1.19.4"}
})");
  // Wrong types and empty values do not fail the archive. THEME is matched without regard to case,
  // the numeric side falls back to Universal, and the rows for the empty name, the authors given
  // as text, the empty list and the version "x" are left out.
  write_mod_zip(dir / "odd.zip",
                R"({"type": "THEME", "side": 4, "texture_size": 32.0, "name": "", "authors": "Ann",)"
                R"( "contributors": [], "version": "x"})");
  // Valid JSON that is not an object shows the three default rows only.
  write_mod_zip(dir / "list.zip", "[1, 2]");
  RunResult result = run({"show-mods", "-f=" + (dir / "rich.zip") + " " + (dir / "odd.zip") + " " + (dir / "list.zip")});
  EXPECT_EQ(result.out,
            "[rich.zip]\n"
            "type:         Code                     \n"
            "side:         Client                   \n"
            "texture size: 64                       \n"
            "name          Rich Mod                 \n"
            "modid         richmod                  \n"
            "description   Does\tmany things         \n"
            "website       https://example.org/rich \n"
            "icon path     icon.png                 \n"
            "authors:                               \n"
            "              Ann                      \n"
            "              Bo                       \n"
            "contributors: Cy                       \n"
            "version:      2.1.0-pre.3              \n"
            "\n"
            "[odd.zip]\n"
            "type:         Theme     \n"
            "side:         Universal \n"
            "texture size: 32        \n"
            "\n"
            "[list.zip]\n"
            "type:         Content   \n"
            "side:         Universal \n"
            "texture size: 32        \n" + reset);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}
