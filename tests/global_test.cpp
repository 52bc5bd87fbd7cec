/*
 * Pins down the global helpers by running them on real temporary folders and scripted console
 * input, then comparing exact bytes, printed text or error messages. Tests that touch files build
 * their own TempDir, and tests that ask questions feed a Console whose captured output is checked
 * along with the answer. Many tests loop over a local Case table and attach the failing input to
 * the message. The file tests build on each other: plain writes and copies come first, then the
 * temporary name beside a target, then a Batch that prepares files and places them in a separate
 * commit.
 */
#include "global.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/editops_support.hpp"
#include "support/support.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::error_of;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(Warn, WritesColouredPrefixPartsAndLineFeedOnStandardError) {
  testing::Console console;
  // The parts are joined with nothing between them, so a caller brings its own spaces and
  // brackets: " (v", "1.2" and ") not found" become " (v1.2) not found".
  global::warn({"somemod", " (v", "1.2", ") not found"});
  // An empty list is still a warning: the prefix and the line feed are written on their own.
  global::warn({});
  EXPECT_EQ(console.err.str(), testing::warn_prefix + "somemod (v1.2) not found\n" + testing::warn_prefix + "\n");
  EXPECT_EQ(console.out.str(), "");
}

TEST(Join, NormalisesBothTextsLexically) {
  struct Case {
    std::string head, tail, expected;
  };
  // A tail that starts with a slash does not replace the head: "a/" and "/b" give "a/b", unlike
  // operator/ of std::filesystem::path. Steps upward cancel one component each and the surplus
  // stays, so "a/b" with "../../.." gives "..", and "/a" with "../.." gives "/..". A slash at the
  // very end survives, and a path that cancels out entirely becomes ".".
  const std::vector<Case> cases = {
      {"a", "b", "a/b"},
      {"a/", "/b", "a/b"},
      {"/x/y", "..", "/x"},
      {"a", "../b", "b"},
      {"", "b", "b"},
      {"a", "", "a"},
      {"a/", "", "a/"},
      {"a", "b/", "a/b/"},
      {"a/./b", "./c", "a/b/c"},
      {"a//b", "c//d", "a/b/c/d"},
      {"/", "x", "/x"},
      {"", "/x", "/x"},
      {"..", "a", "../a"},
      {"../..", "..", "../../.."},
      {"a/b", "../../..", ".."},
      {"a", "..", "."},
      {"/a", "../..", "/.."},
      {"/base", ".store", "/base/.store"},
      {"base/corvane", "x/../../y", "base/y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(global::join(c.head, c.tail), c.expected) << "head \"" << c.head << "\", tail \"" << c.tail << "\"";
  }
}

// Only texts of length zero are dropped. Nothing is trimmed first, so a single space counts as
// content and stays.
TEST(Harvest, DropsEmptyTextsKeepingOrderAndDuplicates) {
  EXPECT_EQ(global::harvest({"a", "", "b", "a", ""}), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(global::harvest({"", ""}), std::vector<std::string>{});
  EXPECT_EQ(global::harvest({}), std::vector<std::string>{});
  EXPECT_EQ(global::harvest({" "}), std::vector<std::string>{" "});
}

// The answer is about what a link leads to, not about the link. A dangling link therefore gives
// false just as a missing name does, and false does not mean that the name is free.
TEST(FileExists, TrueOnlyForRegularFilesLinksFollowed) {
  TempDir dir;
  write_file(dir / "file", "x");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "file", dir / "to-file");
  fs::create_symlink(dir / "folder", dir / "to-folder");
  fs::create_symlink(dir / "missing", dir / "dangling");
  EXPECT_TRUE(global::file_exists(dir / "file"));
  EXPECT_TRUE(global::file_exists(dir / "to-file"));
  EXPECT_FALSE(global::file_exists(dir / "folder"));
  EXPECT_FALSE(global::file_exists(dir / "to-folder"));
  EXPECT_FALSE(global::file_exists(dir / "dangling"));
  EXPECT_FALSE(global::file_exists(dir / "missing"));
}

TEST(Hidden, LooksAtTheLastComponentOnly) {
  struct Case {
    std::string path;
    bool hidden;
  };
  // Only the text after the last slash counts, and only its first byte. "a/.b/" ends in an empty
  // component and is not hidden, while ".." starts with a dot and is.
  const std::vector<Case> cases = {{".store", true}, {"a/.b", true}, {"..", true},    {"a/b", false},
                                   {"a/.b/", false}, {"", false},    {".a/b", false}, {"/x/.current", true}};
  for (const auto& c : cases) EXPECT_EQ(global::hidden(c.path), c.hidden) << c.path;
}

TEST(Confirm, ReadsOneAnswerAndFallsBackToTheDefault) {
  struct Case {
    bool default_answer;
    std::string input;
    bool expected;
  };
  // Blanks around the answer and its letter case do not matter, but the whole word must match:
  // "nope" and "y es" are no answers and give the default. Only one line is read, so "\ny\n" with
  // default false stays false, the blank line having already decided. A last line without a line
  // feed, "yes", still counts.
  const std::vector<Case> cases = {
      {false, "YES \n", true}, {false, "n\n", false},     {false, "\n", false},    {false, "maybe\n", false},
      {true, "YES \n", true},  {true, "n\n", false},      {true, "\n", true},      {true, "maybe\n", true},
      {false, "\ty\r\n", true}, {true, "  No\n", false},  {false, "yes", true},    {true, "nope\n", true},
      {false, "y es\n", false}, {false, "\ny\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("input \"" + c.input + "\", default " + std::to_string(c.default_answer));
    testing::Console console(c.input);
    EXPECT_EQ(global::confirm("Erase?", c.default_answer), c.expected);
    // The capital letter marks the default. The comparison covers all output, so it also shows
    // that the question is printed once and not repeated after an unclear answer.
    EXPECT_EQ(console.out.str(), c.default_answer ? "Erase? [Y/n] " : "Erase? [y/N] ");
  }
}

// An empty stream throws even though a default exists. Falling back needs a line to have been
// read, if only a blank one.
TEST(Confirm, EndOfInputIsAnError) {
  testing::Console console("");
  EXPECT_NE(error_of([] { global::confirm("Go on?", true); }), "(no error)");
}

TEST(Choose, ShowsAtMostLimitOptionsAndIgnoresBadAnswers) {
  struct Case {
    std::size_t options;
    std::string input;
    std::int64_t expected;
  };
  // Answers count from 1 and results from 0, with -1 for "0", the cancel entry. In
  // "x\n11\n-1\n2\n" the first is no number, 11 and -1 lie outside 0 to 3, and 2 gives index 1. A
  // leading plus is accepted, "2x" and "1.0" are not. The twenty-digit number does not fit 64 bits
  // and must be passed over, not wrapped into a valid choice. With no options only "0" ends the
  // menu.
  const std::vector<Case> cases = {
      {3, "0\n", -1},  {3, "1\n", 0},          {3, " 3 \n", 2},           {3, "x\n11\n-1\n2\n", 1},
      {3, "4\n0\n", -1}, {3, "+2\n", 1},       {3, "2x\n\n1.0\n3\n", 2},  {12, "10\n", 9},
      {12, "11\n12\n1\n", 0}, {0, "1\n0\n", -1}, {3, "99999999999999999999\n1\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("options " + std::to_string(c.options) + ", input \"" + c.input + "\"");
    std::vector<std::string> options;
    for (std::size_t i = 0; i < c.options; ++i) options.push_back("opt" + std::to_string(i + 1));
    testing::Console console(c.input);
    EXPECT_EQ(global::choose(options, 10), c.expected);
    std::string menu = "[0] Cancel\n";
    // Options past the limit of 10 are neither printed nor selectable, which is why 11 and 12 are
    // refused above with twelve options. The menu appears once however many answers are refused.
    for (std::size_t i = 1; i <= std::min<std::size_t>(c.options, 10); ++i)
      menu += "[" + std::to_string(i) + "] opt" + std::to_string(i) + "\n";
    EXPECT_EQ(console.out.str(), menu);
  }
}

// Each control byte becomes one question mark, so the line feed inside the first option cannot
// start a false "[2]" line. Escape, bell, carriage return, delete and tab are treated alike, while
// the two bytes of the UTF-8 letter pass through unchanged.
TEST(Choose, ControlBytesOfAnOptionAreShownAsQuestionMarks) {
  testing::Console console("1\n");
  EXPECT_EQ(global::choose({"1.0\x1b]0;owned\x07\n[2] 2.0\r", "b\x7f\tc", "1.2.3-rc.1 \xc3\xa9"}, 10), 0);
  EXPECT_EQ(console.out.str(), "[0] Cancel\n[1] 1.0?]0;owned??[2] 2.0?\n[2] b??c\n[3] 1.2.3-rc.1 \xc3\xa9\n");
}

TEST(Choose, EndOfInputIsAnError) {
  // The last input is a complete answer without a line feed, but 5 is out of range for two
  // options, so the menu reads on and meets the end of input.
  for (const char* input : {"", "x\n7\n", "5"}) {
    SCOPED_TRACE(std::string("input \"") + input + "\"");
    testing::Console console(input);
    EXPECT_NE(error_of([] { global::choose({"a", "b"}, 10); }), "(no error)");
  }
}

// Answers of any length come and go without holding more than one bounded line: a line over
// 4096 bytes is no answer, whatever it would say once trimmed.
TEST(Answers, OverlongLinesAreNoAnswer) {
  const std::string pad_100k(100000, ' ');
  const std::string pad_50m(50u << 20, ' ');
  struct Case {
    std::string label;
    std::string line;  // without its line feed
    bool taken;        // read as the answer it spells, once trimmed
  };
  // The line feed is not counted. "1" with 4095 spaces is exactly 4096 bytes and is still taken;
  // one more space makes 4097 and the line is refused, though both would trim to "1".
  const std::vector<Case> cases = {
      {"16 bytes", "1" + std::string(15, ' '), true},
      {"4096 bytes", "1" + std::string(4095, ' '), true},
      {"4097 bytes", "1" + std::string(4096, ' '), false},
      {"100,000 bytes", "1" + pad_100k, false},
      {"50 MiB", "1" + pad_50m, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    {
      // An answer the menu does not take is passed over; the next line decides.
      testing::Console console(c.line + "\n2\n");
      // The index shows which line decided: 0 comes from the long "1", 1 from the "2" after it.
      EXPECT_EQ(global::choose({"a", "b"}, 10), c.taken ? 0 : 1);
    }
    {
      // Swapping the first byte keeps the length, so the same limits apply to a yes or no answer.
      std::string yes = c.line;
      yes[0] = 'y';
      testing::Console console(yes + "\n");
      // The default is false, so true can only come from the long line having been read as "y".
      EXPECT_EQ(global::confirm("Go on?", false), c.taken);
    }
    {
      // The line is consumed whole, so the next question reads the next line.
      std::string no = c.line;
      no[0] = 'n';
      testing::Console console(no + "\ny\n");
      // Here the default is true: a line that is taken gives false, an overlong one falls back to
      // true.
      EXPECT_EQ(global::confirm("First?", true), !c.taken);
      // With default false this needs the real "y". A leftover piece of the long line would be
      // read as blanks and give false.
      EXPECT_TRUE(global::confirm("Second?", false));
    }
  }
}

TEST(Answers, OverlongLastLineWithoutLineFeed) {
  {
    // The menu still needs an answer after it: end of input.
    testing::Console console(std::string(5000, '1'));
    EXPECT_NE(error_of([] { global::choose({"a"}, 10); }), "(no error)");
  }
  {
    // Unlike the menu, confirm does not ask again. The 5001 bytes are a line without a valid
    // answer, so the default is returned and the end of input behind them is no error.
    testing::Console console("y" + std::string(5000, ' '));
    EXPECT_FALSE(global::confirm("Go on?", false));
  }
}

TEST(MkDir, CreatesOneLevelAndAcceptsExistingFolders) {
  TempDir dir;
  global::mk_dir(dir / "new");
  EXPECT_TRUE(fs::is_directory(dir / "new"));
  // The marker file shows that a second call keeps the folder and its contents. A link to a folder
  // also counts as existing and is not replaced.
  write_file(dir / "new/keep", "k");
  global::mk_dir(dir / "new");  // already there
  EXPECT_EQ(read_file(dir / "new/keep"), "k");
  fs::create_symlink(dir / "new", dir / "link");
  global::mk_dir(dir / "link");
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
}

// The new folder gets 0777 before the umask, like mkdir(1): no stricter, no looser.
TEST(MkDir, ModeIsTheUmasksOnly) {
  TempDir dir;
  for (mode_t mask : {mode_t{022}, mode_t{0}, mode_t{077}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    const std::string path = dir / ("m" + std::to_string(mask));
    // The umask belongs to the whole process. It is put back right after the call and before the
    // assertions, because a failing ASSERT_EQ leaves the test at once and would otherwise hand the
    // changed mask to later tests.
    const mode_t old = ::umask(mask);
    global::mk_dir(path);
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask 07777 also brings in the setuid, setgid and sticky bits, so none may appear. Umask
    // 022 gives 0777 & ~022 = 0755, umask 0 leaves 0777 and umask 077 gives 0700.
    EXPECT_EQ(st.st_mode & 07777, 0777u & ~mask);
  }
}

TEST(MkDir, FailuresNameThePath) {
  TempDir dir;
  write_file(dir / "file", "");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  // Three different causes: a missing parent, a regular file at the name, and a link that leads
  // nowhere. The checks after the loop show that neither the parent nor the link's target was
  // created along the way.
  for (const std::string& path : {dir / "missing/child", dir / "file", dir / "dangling"}) {
    std::string message = error_of([&] { global::mk_dir(path); });
    EXPECT_NE(message.find(path), std::string::npos) << message;
  }
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(EmptyDir, RemovesEntriesWithoutFollowingLinks) {
  TempDir dir;
  // The target lies outside the folder to be emptied. If any link were followed during the
  // removal, inner/kept would be gone.
  const std::string target = dir / "target";
  fs::create_directories(target + "/inner");
  write_file(target + "/inner/kept", "kept");
  write_file(dir / "outside-file", "outside");

  const std::string victim = dir / "victim";
  fs::create_directories(victim + "/sub/deeper");
  write_file(victim + "/file", "f");
  write_file(victim + "/.hidden", "h");
  write_file(victim + "/sub/deeper/file", "d");
  fs::create_directory_symlink(target, victim + "/link-to-folder");
  fs::create_symlink(dir / "outside-file", victim + "/link-to-file");
  fs::create_symlink(dir / "nowhere", victim + "/dangling");
  // A link inside a removed sub-folder must not be followed either.
  fs::create_directory_symlink(target, victim + "/sub/deeper/inner-link");

  global::empty_dir(victim);

  EXPECT_TRUE(fs::is_directory(victim));
  EXPECT_TRUE(fs::is_empty(victim));
  EXPECT_EQ(read_file(target + "/inner/kept"), "kept");
  EXPECT_EQ(read_file(dir / "outside-file"), "outside");
}

// Neither call may throw: a missing path is not created and a regular file keeps its bytes.
TEST(EmptyDir, MissingOrNonFolderIsLeftAlone) {
  TempDir dir;
  write_file(dir / "file", "x");
  global::empty_dir(dir / "missing");
  global::empty_dir(dir / "file");
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_EQ(read_file(dir / "file"), "x");
}

// A link is followed only when it is the path handed in. Links found among the entries are removed
// as links, as the test above checks.
TEST(EmptyDir, LinkedFolderIsEmptiedThroughTheLink) {
  TempDir dir;
  fs::create_directory(dir / "real");
  write_file(dir / "real/a", "a");
  fs::create_directory_symlink(dir / "real", dir / "link");
  global::empty_dir(dir / "link");
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_TRUE(fs::is_empty(dir / "real"));
}

TEST(EmptyDir, FailureToRemoveIsAnError) {
  TempDir dir;
  fs::create_directories(dir / "victim/locked");
  write_file(dir / "victim/locked/file", "x");
  std::string message;
  {
    // A folder whose entries cannot go: immutable binds root too, a mode binds other users.
    testing::Immutable locked(dir / "victim/locked");
    // Root ignores mode bits, so without the immutable flag nothing would stop the removal and the
    // test would prove nothing. Other users are stopped by mode 0500, which forbids removing
    // entries from the folder.
    if (!locked.set && ::geteuid() == 0) GTEST_SKIP() << "folders cannot be made immutable here";
    if (!locked.set) ::chmod((dir / "victim/locked").c_str(), 0500);
    message = error_of([&] { global::empty_dir(dir / "victim"); });
    ::chmod((dir / "victim/locked").c_str(), 0700);
  }
  // The message must lead to the place that refused, not just name the folder passed to empty_dir.
  EXPECT_NE(message.find(dir / "victim/locked"), std::string::npos) << message;
  EXPECT_TRUE(testing::exists(dir / "victim/locked/file"));
}

TEST(WriteWhole, CreatesAndReplacesFiles) {
  TempDir dir;
  global::write_whole(dir / "f", "one");
  EXPECT_EQ(read_file(dir / "f"), "one");
  ::chmod((dir / "f").c_str(), 0640);
  // The length is given because a plain C string would end at the NUL: 3 bytes, the NUL and 5 more
  // make 9.
  global::write_whole(dir / "f", std::string("two\0bytes", 9));
  EXPECT_EQ(read_file(dir / "f"), std::string("two\0bytes", 9));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "f").c_str(), &st), 0);
  // Replacing the contents keeps the mode the file already had, here 0640, rather than giving it
  // that of a newly made file.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  global::write_whole(dir / "f", "");
  EXPECT_EQ(read_file(dir / "f"), "");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 1);
}

// A name of 255 bytes leaves no room for the dot and suffix of the usual temporary name, so the
// write works only if that name is shortened.
TEST(WriteWhole, LongestFileNameStillWorks) {
  TempDir dir;
  const std::string path = dir / std::string(255, 'm');
  global::write_whole(path, "long");
  EXPECT_EQ(read_file(path), "long");
}

TEST(WriteWhole, ThroughASymlinkKeepsTheLinkAndChangesTheTarget) {
  TempDir dir;
  fs::create_directories(dir / "profiles/one");
  write_file(dir / "profiles/one/profile", "old");
  fs::create_directory(dir / "current");
  // A relative link, and a link to that link.
  fs::create_symlink("../profiles/one/profile", dir / "current/profile");
  // The write has to go through two links, and the relative text of the first must be resolved
  // from the folder holding that link, not from the working directory. Renaming a new file over
  // the given path would replace the link and leave the target old.
  fs::create_symlink("current/profile", dir / "second");
  global::write_whole(dir / "current/profile", "new");
  EXPECT_TRUE(fs::is_symlink(dir / "current/profile"));
  EXPECT_EQ(fs::read_symlink(dir / "current/profile"), "../profiles/one/profile");
  EXPECT_EQ(read_file(dir / "profiles/one/profile"), "new");
  global::write_whole(dir / "second", "newer");
  EXPECT_TRUE(fs::is_symlink(dir / "second"));
  EXPECT_EQ(read_file(dir / "profiles/one/profile"), "newer");
}

TEST(WriteWhole, FailureThrowsCannotOpen) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  // The error carries the path as the caller gave it, not a temporary name. A folder in the way
  // stays empty, so no temporary file is left inside it.
  for (const std::string& path : {dir / "missing/file", dir / "folder"}) {
    EXPECT_EQ(error_of([&] { global::write_whole(path, "x"); }), "cannot open: " + path);
  }
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

TEST(CopyWhole, CopiesBytesFollowingLinks) {
  TempDir dir;
  std::string bytes;
  // The pattern repeats every 251 bytes, a prime, so a block lost or doubled at a power-of-two
  // buffer size would shift the bytes and show up. It also includes NUL and bytes above 127.
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(i % 251);
  write_file(dir / "source", bytes);
  fs::create_symlink(dir / "source", dir / "source-link");
  global::copy_whole(dir / "source-link", dir / "copy");
  EXPECT_EQ(read_file(dir / "copy"), bytes);
  EXPECT_FALSE(fs::is_symlink(dir / "copy"));
  write_file(dir / "small", "small");
  // The shorter text replaces 200,000 bytes, so none of the longer file may remain behind it.
  global::copy_whole(dir / "small", dir / "copy");
  EXPECT_EQ(read_file(dir / "copy"), "small");
}

TEST(CopyWhole, FailureThrowsCannotOpen) {
  TempDir dir;
  write_file(dir / "source", "s");
  fs::create_directory(dir / "folder");
  // The message names the side that failed: the source when it is missing or a folder, the
  // destination when its parent is missing. A bad source must not leave an empty destination.
  EXPECT_EQ(error_of([&] { global::copy_whole(dir / "missing", dir / "to"); }), "cannot open: " + (dir / "missing"));
  EXPECT_EQ(error_of([&] { global::copy_whole(dir / "folder", dir / "to"); }), "cannot open: " + (dir / "folder"));
  EXPECT_EQ(error_of([&] { global::copy_whole(dir / "source", dir / "no/to"); }), "cannot open: " + (dir / "no/to"));
  EXPECT_FALSE(fs::exists(dir / "to"));
}

// Every write of one target goes through one temporary name beside it, so an interrupted write
// leaves at most that one file, and the next write of the target takes its place.
TEST(TemporaryName, IsOnePerTargetAndKnownAsOurs) {
  TempDir dir;
  // Each name has 245 bytes. The dot in front and the twelve bytes of ".corvane-tmp" would make
  // 258, over the limit of 255, so the name must be shortened. Simply cutting off the end would
  // give both files the same temporary name.
  const std::string long_a = std::string(240, 'a') + "1.zip";
  const std::string long_b = std::string(240, 'a') + "2.zip";
  EXPECT_EQ(global::temporary_path(dir / "m.zip"), dir / ".m.zip.corvane-tmp");
  EXPECT_EQ(global::temporary_path(dir / "m.zip"), global::temporary_path(dir / "m.zip"));
  // Long names stay within the name limit and still differ when only their ends do.
  const std::string temp_a = global::temporary_path(dir / long_a);
  EXPECT_LE(temp_a.size() - dir.path.size() - 1, 255u);
  EXPECT_NE(temp_a, global::temporary_path(dir / long_b));
  EXPECT_TRUE(global::temporary_name(temp_a.substr(dir.path.size() + 1)));

  struct Case {
    std::string name;
    bool ours;
  };
  // The leading dot, the suffix at the very end and some name between them are all required, so
  // ".corvane-tmp" alone is not recognised.
  const std::vector<Case> cases = {
      {".m.zip.corvane-tmp", true}, {"m.zip.corvane-tmp", false}, {".corvane-tmp", false},
      {".m.zip", false},            {".m.zip.corvane-tmp.zip", false},
  };
  for (const auto& c : cases) EXPECT_EQ(global::temporary_name(c.name), c.ours) << c.name;
}

TEST(TemporaryName, ALeftoverIsReplacedAndALinkThereIsNeverFollowed) {
  for (bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copy_whole" : "write_whole");
    TempDir dir;
    TempDir outside;
    write_file(outside / "victim", "untouched");
    write_file(dir / "source", "new bytes");
    write_file(dir / "m.zip", "old bytes");
    const std::string temp = global::temporary_path(dir / "m.zip");
    // What a killed run left: a half-written file, or a link planted at the temporary name.
    for (bool link : {false, true}) {
      if (link) {
        // Opening the temporary name for writing without removing it first would send the new
        // bytes through this link into the victim.
        fs::create_symlink(outside / "victim", temp);
      } else {
        write_file(temp, "half a copy");
      }
      if (copy) {
        global::copy_whole(dir / "source", dir / "m.zip");
      } else {
        global::write_whole(dir / "m.zip", "new bytes");
      }
      EXPECT_EQ(read_file(dir / "m.zip"), "new bytes");
      // symlink_status looks at the name itself, so a link left behind would be noticed whatever
      // it points to.
      EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
      EXPECT_EQ(read_file(outside / "victim"), "untouched");
    }
  }
}

TEST(Batch, ATemporaryFileReplacedByAnotherRunIsNeverPlaced) {
  // Runs of two data directories that share a linked store each take the one temporary name
  // of a stored archive; what the other run wrote there is not this run's to place.
  for (std::size_t files : {std::size_t{1}, std::size_t{6}}) {
    SCOPED_TRACE(std::to_string(files) + " files");
    TempDir dir;
    write_file(dir / "source", "whole archive");
    global::Batch batch;
    // The targets get their names only at commit. Until then the copied bytes wait under the
    // temporary names, which is the gap the next lines use.
    for (std::size_t i = 0; i < files; ++i) global::copy_into(batch, dir / "source", dir / ("m" + std::to_string(i)));
    const std::string temp = global::temporary_path(dir / "m0");
    // Removing and rewriting puts a different file at the same name. Commit has to notice that it
    // is not the one this batch wrote, fail with the target's path, and neither place nor delete
    // it.
    fs::remove(temp);
    write_file(temp, "the other run's half");
    EXPECT_EQ(error_of([&] { global::commit(batch); }), "cannot open: " + dir / "m0");
    EXPECT_FALSE(fs::exists(dir / "m0"));
    // The other run's file stays for that run to finish.
    EXPECT_EQ(read_file(temp), "the other run's half");
  }
}

}  // namespace
}  // namespace corvane
