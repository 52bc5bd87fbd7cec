/*
 * Runs the path checks against real files in temporary folders and compares returned paths, folder
 * contents, file modes and the exact text of errors and warnings. Two kinds of check appear: those
 * that create what is missing and throw when they cannot, and lookups that return nullopt, with a
 * warning if the caller asks for one. Environment, umask and working folder belong to the whole
 * process, so tests that change them put them back. Tests on refused names snapshot the folder
 * tree first and compare it afterwards, which shows that a refusal left no trace on disk.
 */
#include "checks.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "global.hpp"
#include "support/support.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::Console;
using testing::error_of;
using testing::read_file;
using testing::TempDir;
using testing::tree;
using testing::warn_prefix;
using testing::write_file;

// Gives the permission bits without the file type, so results compare directly with octal values
// such as 0700. A path that cannot be read gives 0, so a missing folder fails a mode check instead
// of passing unnoticed. stat follows links, so the mode of a link is that of its target.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Sets HOME and XDG_DATA_HOME for one test and puts the old values back afterwards.
class DataDirectory : public ::testing::Test {
 protected:
  // The mode checks below need a known umask: under 022 a folder requested with 0777 ends up as
  // 0755, while under a stricter one such as 077 it would be 0700 and the expectation of 0755
  // would fail.
  void SetUp() override { old_umask_ = ::umask(022); }
  void TearDown() override { ::umask(old_umask_); }
  void set(const char* name, const std::optional<std::string>& value) { env_.set(name, value); }
  TempDir dir;

 private:
  testing::ScopedEnv env_;
  mode_t old_umask_ = 022;
};

TEST_F(DataDirectory, DefaultLocationFollowsTheEnvironment) {
  struct Case {
    std::string label;
    std::optional<std::string> xdg;
    std::string expected;  // below the temporary folder
  };
  // An empty XDG_DATA_HOME has to act like an unset one, falling back to HOME. In the last case
  // the value already ends in a slash, and the expected xdg2/corvane shows that no second slash is
  // put in.
  const std::vector<Case> cases = {
      {"XDG_DATA_HOME set", dir / "xdg", "xdg/corvane"},
      {"XDG_DATA_HOME empty", "", "home/.local/share/corvane"},
      {"XDG_DATA_HOME unset", std::nullopt, "home/.local/share/corvane"},
      {"XDG_DATA_HOME with a final slash", dir / "xdg2/", "xdg2/corvane"},
  };
  fs::create_directories(dir / "home/.local/share");
  fs::create_directory(dir / "xdg");
  fs::create_directory(dir / "xdg2");
  for (const auto& c : cases) {
    // Both variables are set again in each round, because the values of the round before are still
    // in place.
    SCOPED_TRACE(c.label);
    set("HOME", dir / "home");
    set("XDG_DATA_HOME", c.xdg);
    EXPECT_EQ(checks::base_dir(""), dir / c.expected);
    EXPECT_TRUE(fs::is_directory(dir / c.expected));
  }
}

TEST_F(DataDirectory, HomeWithoutLocalShareGetsPrivateFolders) {
  fs::create_directory(dir / "home");
  ::chmod((dir / "home").c_str(), 0755);
  set("HOME", dir / "home");
  set("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(checks::base_dir(""), dir / "home/.local/share/corvane");
  // Missing parents are made with 0700, closed to other users, while the last folder follows the
  // umask and comes out as 0755.
  EXPECT_EQ(mode_of(dir / "home/.local"), 0700u);
  EXPECT_EQ(mode_of(dir / "home/.local/share"), 0700u);
  EXPECT_EQ(mode_of(dir / "home/.local/share/corvane"), 0755u);
  EXPECT_EQ(mode_of(dir / "home"), 0755u);  // existing folders are left as they are
}

TEST_F(DataDirectory, MissingXdgDataHomeIsMade) {
  set("HOME", dir / "unused");
  set("XDG_DATA_HOME", dir / "a/b/c");
  EXPECT_EQ(checks::base_dir(""), dir / "a/b/c/corvane");
  EXPECT_EQ(mode_of(dir / "a"), 0700u);
  EXPECT_EQ(mode_of(dir / "a/b/c"), 0700u);
  // When XDG_DATA_HOME is set, HOME is not touched, even if the XDG folder itself still has to be
  // made.
  EXPECT_FALSE(fs::exists(dir / "unused"));
}

TEST_F(DataDirectory, NoHomeMeansRelativeToTheWorkingFolder) {
  set("HOME", std::nullopt);
  set("XDG_DATA_HOME", std::nullopt);
  fs::path old = fs::current_path();
  // The returned path is relative, so its folder can be checked only while the working folder is
  // the temporary one. Both results are stored first and compared after the old working folder is
  // back, so a failed comparison cannot leave later tests in the wrong place.
  fs::current_path(dir.path);
  std::string base = checks::base_dir("");
  bool made = fs::is_directory(dir / ".local/share/corvane");
  fs::current_path(old);
  EXPECT_EQ(base, ".local/share/corvane");
  EXPECT_TRUE(made);
}

TEST_F(DataDirectory, DataValueIsAPrefixAndMakesOneLevelOnly) {
  set("XDG_DATA_HOME", dir / "never");
  fs::create_directory(dir / "srv");
  // The value is joined to "corvane" as plain text, so the final slash decides the place: "srv/"
  // gives srv/corvane, a folder inside srv, and "srv" gives srvcorvane, a folder beside it.
  EXPECT_EQ(checks::base_dir(dir / "srv/"), dir / "srv/corvane");
  EXPECT_TRUE(fs::is_directory(dir / "srv/corvane"));
  EXPECT_EQ(checks::base_dir(dir / "srv"), dir / "srvcorvane");
  EXPECT_TRUE(fs::is_directory(dir / "srvcorvane"));
  // A mistyped prefix creates nothing.
  EXPECT_EQ(error_of([&] { checks::base_dir(dir / "typo/srv/"); }), "Cannot access data directory");
  EXPECT_FALSE(fs::exists(dir / "typo"));
  // XDG_DATA_HOME pointed here throughout, so its absence shows that a given data value takes the
  // place of the environment.
  EXPECT_FALSE(fs::exists(dir / "never"));
}

TEST_F(DataDirectory, FileInTheWayCannotBeAccessed) {
  // A plain file stands in the way at three points in turn: at the prefixed path, at the corvane
  // folder below XDG_DATA_HOME, and at a parent folder below HOME. All three give the same
  // message.
  write_file(dir / "srvcorvane", "");
  EXPECT_EQ(error_of([&] { checks::base_dir(dir / "srv"); }), "Cannot access data directory");

  fs::create_directories(dir / "xdg");
  write_file(dir / "xdg/corvane", "");
  set("XDG_DATA_HOME", dir / "xdg");
  EXPECT_EQ(error_of([] { checks::base_dir(""); }), "Cannot access data directory");

  fs::create_directory(dir / "home");
  write_file(dir / "home/.local", "");
  set("HOME", dir / "home");
  set("XDG_DATA_HOME", "");
  EXPECT_EQ(error_of([] { checks::base_dir(""); }), "Cannot access data directory");
}

TEST_F(DataDirectory, LinkToAFolderIsAccepted) {
  fs::create_directory(dir / "real");
  fs::create_directory(dir / "xdg");
  fs::create_directory_symlink(dir / "real", dir / "xdg/corvane");
  set("XDG_DATA_HOME", dir / "xdg");
  // The path comes back as it was built, through the link, and is not resolved to the real folder.
  EXPECT_EQ(checks::base_dir(""), dir / "xdg/corvane");
}

TEST_F(DataDirectory, ReservedDirsAreMadeInOneCall) {
  fs::create_directory(dir / "d");
  // The folder d/corvane does not exist yet, so this call has to make the base before the two
  // folders inside it.
  checks::ReservedDirs dirs = checks::reserved_dirs(dir / "d/");
  EXPECT_EQ(dirs.base, dir / "d/corvane");
  EXPECT_EQ(dirs.store, dir / "d/corvane/.store");
  EXPECT_EQ(dirs.current, dir / "d/corvane/.current");
  EXPECT_TRUE(fs::is_directory(dirs.store));
  EXPECT_TRUE(fs::is_directory(dirs.current));
  // A second run finds them.
  checks::ReservedDirs again = checks::reserved_dirs(dir / "d/");
  EXPECT_EQ(again.store, dirs.store);
}

TEST(AssertDir, MakesOneLevelOrNamesTheFolderInItsError) {
  TempDir dir;
  EXPECT_EQ(checks::assert_dir(dir.path, ".store"), dir / ".store");
  EXPECT_TRUE(fs::is_directory(dir / ".store"));
  EXPECT_EQ(checks::assert_dir(dir.path, ".store"), dir / ".store");
  write_file(dir / ".current", "");
  // The message holds the bare name passed in, not the whole path. The next check shows that a
  // missing parent is an error too and is not created.
  EXPECT_EQ(error_of([&] { checks::assert_dir(dir.path, ".current"); }), "Cannot access or create .current directory");
  EXPECT_EQ(error_of([&] { checks::assert_dir(dir / "missing", "mods"); }), "Cannot access or create mods directory");
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(AssertFile, WritesOnlyWhenNoFileIsThere) {
  TempDir dir;
  EXPECT_EQ(checks::assert_file(dir.path, "profile", "name=x\n"), dir / "profile");
  EXPECT_EQ(read_file(dir / "profile"), "name=x\n");
  // The content counts only when the file is created. Passing empty text for an existing file must
  // not truncate it, or a profile header would be lost on the next run.
  EXPECT_EQ(checks::assert_file(dir.path, "profile", ""), dir / "profile");
  EXPECT_EQ(read_file(dir / "profile"), "name=x\n");
  // A link to a file counts as a file and is left alone.
  write_file(dir / "target", "t");
  fs::create_symlink(dir / "target", dir / "linked");
  checks::assert_file(dir.path, "linked", "other");
  EXPECT_EQ(read_file(dir / "target"), "t");
}

TEST(AssertFile, FailureIsAnErrorNamingTheFile) {
  TempDir dir;
  // A folder with the wanted name is no file, so it is reported and not taken for an existing one.
  fs::create_directory(dir / "profile");
  EXPECT_EQ(error_of([&] { checks::assert_file(dir.path, "profile", ""); }), "Cannot access or create profile file");
  EXPECT_EQ(error_of([&] { checks::assert_file(dir / "missing", "profile", ""); }),
            "Cannot access or create profile file");
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(Profile, ExistingFolderGetsModsFolderAndEmptyHeader) {
  TempDir dir;
  fs::create_directory(dir / "one");
  Console console;
  // The lookup also completes the folder: a profile folder without mods or header gets both, so
  // callers can rely on them afterwards.
  EXPECT_EQ(checks::profile(dir.path, "one", true), dir / "one");
  EXPECT_TRUE(fs::is_directory(dir / "one/mods"));
  EXPECT_EQ(read_file(dir / "one/profile"), "");
  // An existing header is kept.
  write_file(dir / "one/profile", "name=one\n");
  EXPECT_EQ(checks::profile(dir.path, "one", true), dir / "one");
  EXPECT_EQ(read_file(dir / "one/profile"), "name=one\n");
  EXPECT_EQ(console.err.str(), "");
}

TEST(Profile, MissingFolderWarnsOnlyWhenAsked) {
  TempDir dir;
  {
    Console console;
    EXPECT_EQ(checks::profile(dir.path, "none", false), std::nullopt);
    EXPECT_EQ(console.err.str(), "");
  }
  Console console;
  EXPECT_EQ(checks::profile(dir.path, "none", true), std::nullopt);
  EXPECT_EQ(console.err.str(), warn_prefix + "profile not found\n");
  // Looking up a missing profile must not create it, with or without the warning.
  EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST(Profile, ModsInTheWayIsAnError) {
  TempDir dir;
  fs::create_directory(dir / "one");
  write_file(dir / "one/mods", "");
  EXPECT_EQ(error_of([&] { checks::profile(dir.path, "one", true); }), "Cannot access or create mods directory");
}

// Folders that a name which is not one path component could reach.
void lay_out_traps(const TempDir& dir) {
  // Joined to base, "" and "." would lead to base itself, ".." to the folder above it, "a/b" to a
  // nested folder, and "a/" and "/a" to base/a. These folders exist, so a lookup that only tested
  // for existence would succeed.
  fs::create_directories(dir / "base/a/b");
  fs::create_directories(dir / "base/a/mods");
}

// The explicit length of 3 keeps the NUL byte in the name. Built from the literal alone, the
// string would end at the NUL and become "a", which is a valid name.
const std::vector<std::string> bad_names = {"", ".", "..", "a/b", std::string("a\0b", 3), "a/", "/a"};

TEST(Profile, NamesThatAreNotOneComponentReachNothing) {
  TempDir dir;
  lay_out_traps(dir);
  const auto before = tree(dir.path);
  for (const auto& name : bad_names) {
    SCOPED_TRACE("name of " + std::to_string(name.size()) + " bytes: " + name);
    {
      Console console;
      EXPECT_EQ(checks::profile(dir / "base", name, true), std::nullopt);
      EXPECT_EQ(console.err.str(), warn_prefix + "profile not found\n");
    }
    Console console;
    EXPECT_EQ(checks::profile(dir / "base", name, false), std::nullopt);
    EXPECT_EQ(console.err.str(), "");
    EXPECT_EQ(tree(dir.path), before);
  }
}

// The store is a reserved folder, not a profile: treating it as one would plant a
// header and a mods folder among the stored mods.
TEST(Profile, TheStoreIsNoProfile) {
  TempDir dir;
  fs::create_directories(dir / "base/.store/somemod");
  fs::create_directories(dir / "base/.current");
  const auto before = tree(dir.path);
  {
    Console console;
    EXPECT_EQ(checks::profile(dir / "base", ".store", true), std::nullopt);
    EXPECT_EQ(console.err.str(), warn_prefix + "profile not found\n");
  }
  EXPECT_EQ(tree(dir.path), before);
  // Unlike .store, .current is accepted as a profile. This call comes after the tree comparison
  // because it adds what the folder lacks.
  EXPECT_EQ(checks::profile(dir / "base", ".current", false), dir / "base/.current");
}

TEST(StoredMod, FindsModFoldersAndWarnsWithTheModId) {
  TempDir dir;
  fs::create_directory(dir / "somemod");
  write_file(dir / "afile", "");
  EXPECT_EQ(checks::stored_mod(dir.path, "somemod", true), dir / "somemod");
  Console console;
  EXPECT_EQ(checks::stored_mod(dir.path, "other", true), std::nullopt);
  EXPECT_EQ(checks::stored_mod(dir.path, "afile", true), std::nullopt);
  EXPECT_EQ(checks::stored_mod(dir.path, "other", false), std::nullopt);
  // One console collects all three failed lookups, so the text also proves that the last one, with
  // the flag off, stayed silent.
  EXPECT_EQ(console.err.str(), warn_prefix + "other not found\n" + warn_prefix + "afile not found\n");
}

TEST(StoredMod, NamesThatAreNotOneComponentReachNothing) {
  TempDir dir;
  lay_out_traps(dir);
  const auto before = tree(dir.path);
  for (const auto& name : bad_names) {
    SCOPED_TRACE("name of " + std::to_string(name.size()) + " bytes: " + name);
    {
      Console console;
      EXPECT_EQ(checks::stored_mod(dir / "base", name, true), std::nullopt);
      // The refused name appears unchanged in the warning: an empty one leaves just " not found"
      // after the prefix, and the one with a NUL keeps all three bytes.
      EXPECT_EQ(console.err.str(), warn_prefix + name + " not found\n");
    }
    Console console;
    EXPECT_EQ(checks::stored_mod(dir / "base", name, false), std::nullopt);
    EXPECT_EQ(console.err.str(), "");
  }
  EXPECT_EQ(tree(dir.path), before);
}

TEST(SingleComponent, AcceptsPlainNamesOnly) {
  for (const auto& name : bad_names) EXPECT_FALSE(checks::single_component(name)) << name;
  // Dots are refused only when the whole name is "." or "..", so "..." and "..a" are ordinary
  // names.
  for (const std::string name : {"a", ".current", "...", "some mod", "a.b", "-", "..a"})
    EXPECT_TRUE(checks::single_component(name)) << name;
}

Version v(std::vector<std::int64_t> digits, Branch branch = Branch::release, std::vector<std::int64_t> bd = {}) {
  return Version{std::move(digits), branch, std::move(bd)};
}

TEST(StoredVersion, NamesArchivesByThePathFriendlyForm) {
  struct Case {
    std::string moddir;
    Version version;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"/s/somemod", v({1, 2, 3}), "/s/somemod/1-2-3.zip"},
      {"/s/somemod", v({1, 0}, Branch::rc, {2}), "/s/somemod/1-0-rc-2.zip"},
      {"/s/somemod", v({}), "/s/somemod/.zip"},
      {"/s/somemod/", v({1}), "/s/somemod/1.zip"},
  };
  // Only the path is built here. Nothing under /s is created by the test, and even a version
  // without digits yields a name, ".zip".
  for (const auto& c : cases) EXPECT_EQ(checks::stored_version_unsafe(c.moddir, c.version), c.expected);
}

TEST(StoredVersion, FindsStoredArchivesAndWarnsWithModIdAndVersion) {
  TempDir dir;
  fs::create_directory(dir / "somemod");
  write_file(dir / "somemod/1-2-3.zip", "zip");
  fs::create_directory(dir / "somemod/2-0.zip");  // a folder is no archive
  EXPECT_EQ(checks::stored_version(dir / "somemod", v({1, 2, 3}), true), dir / "somemod/1-2-3.zip");
  Console console;
  EXPECT_EQ(checks::stored_version(dir / "somemod", v({1, 2, 3, 0}), true), std::nullopt);
  // The warning takes the mod id from the folder path, and the final slash must not make that id
  // empty.
  EXPECT_EQ(checks::stored_version(dir / "somemod/", v({2, 0}), true), std::nullopt);
  EXPECT_EQ(checks::stored_version(dir / "somemod", v({2, 0}, Branch::pre), false), std::nullopt);
  EXPECT_EQ(console.err.str(),
            warn_prefix + "somemod (v1.2.3.0) not found\n" + warn_prefix + "somemod (v2.0) not found\n");
}

TEST(PossiblePaths, FollowLinksAndWarnWithTheLabel) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  write_file(dir / "file", "");
  fs::create_directory_symlink(dir / "folder", dir / "folder-link");
  fs::create_symlink(dir / "file", dir / "file-link");
  EXPECT_EQ(checks::possible_dir(dir / "folder-link", "x", true), dir / "folder-link");
  EXPECT_EQ(checks::possible_file(dir / "file-link", "x", true), dir / "file-link");
  Console console;
  // The label is free text used only in the warning, so callers can name the thing in their own
  // words and not by its path.
  EXPECT_EQ(checks::possible_dir(dir / "file", "thing", true), std::nullopt);
  EXPECT_EQ(checks::possible_file(dir / "folder", "other thing", true), std::nullopt);
  EXPECT_EQ(checks::possible_file(dir / "missing", "quiet", false), std::nullopt);
  EXPECT_EQ(console.err.str(), warn_prefix + "thing not found\n" + warn_prefix + "other thing not found\n");
}

TEST(Header, IsTheProfileFileOfAProfileFolder) {
  TempDir dir;
  fs::create_directories(dir / "one");
  fs::create_directories(dir / "two/profile");
  write_file(dir / "one/profile", "");
  EXPECT_EQ(checks::header(dir / "one", true), dir / "one/profile");
  Console console;
  // In "two" the name profile belongs to a folder, and "three" does not exist. Both give the same
  // warning, and neither is an error.
  EXPECT_EQ(checks::header(dir / "two", true), std::nullopt);
  EXPECT_EQ(checks::header(dir / "three", true), std::nullopt);
  EXPECT_EQ(console.err.str(), warn_prefix + "header not found\n" + warn_prefix + "header not found\n");
}

}  // namespace
}  // namespace corvane
