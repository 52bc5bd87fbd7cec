/*
 * Checks how a profile header, a small file with a name and a [mods] section, is read, created and
 * edited. Most tests write exact bytes into a temporary folder, call one function and compare the
 * return value, the resulting bytes and the captured console text. The functions treat a damaged
 * file differently: read reports the error and goes on, remove_mods stops there but keeps its
 * earlier edits, and add_mods leaves the file alone. Adding also rewrites the file in a plain form
 * without comments, while removing keeps the remaining text.
 */
#include "headers.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "global.hpp"
#include "support/editops_support.hpp"
#include "support/support.hpp"
#include "types/version.hpp"

namespace corvane::headers {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::read_file;
using testing::warn_prefix;
using testing::write_file;

// Captures std::cout and std::cerr while it lives.
struct Captured {
  // The string streams are declared before the saved pointers because members are initialised in
  // that order, and the constructor already needs their buffers.
  std::ostringstream out, err;
  std::streambuf* old_out;
  std::streambuf* old_err;
  Captured() : old_out(std::cout.rdbuf(out.rdbuf())), old_err(std::cerr.rdbuf(err.rdbuf())) {}
  // The old buffers go back before the members are destroyed; otherwise std::cout and std::cerr
  // would be left pointing into dead streams.
  ~Captured() {
    std::cout.rdbuf(old_out);
    std::cerr.rdbuf(old_err);
  }
};

// A text that is no version, such as "latest", leaves the version empty while the last field is
// still true. The add_mods tests use this to offer a mod that cannot be set.
ModUnion mod(const std::string& modid, const std::string& version) {
  return ModUnion{modid, version::extract_version(version), true};
}

// Flattens the mods to "id@version" in their stored order, so order and duplicates are compared
// too; a missing version shows as "none".
std::vector<std::string> shown(const ProfileHeader& h) {
  std::vector<std::string> out;
  for (const ModUnion& m : h.mods) out.push_back(m.modid + "@" + (m.version ? version::to_string(*m.version) : "none"));
  return out;
}

// ---- read ----

TEST(HeadersRead, Contents) {
  struct Case {
    std::string file;
    std::string name;
    std::vector<std::string> mods;
  };
  // The last name ahead of any section wins, so a followed by b gives b, and only the exact key
  // counts. Under [mods] the same word is an ordinary mod id. Repeated mods are all kept in file
  // order: a=1.2.3 and a=1.3 both come back.
  const std::vector<Case> cases = {
      {"", "", {}},
      {"name=\"a\"\nname=b\n", "b", {}},
      {"name=a\nnamed=b\nname2=c\nnam=d\n", "a", {}},
      {"[mods]\na=1.2.3\na=1.3\nb=0.4.0-rc.2", "", {"a@1.2.3", "a@1.3", "b@0.4.0-rc.2"}},
      {"[mods]\nc=latest\n", "", {"c@none"}},
      // Other spellings, other sections and options are passed over.
      {"Name=x\n--name:y\n[Mods]\na=1\n[other]\nname=z\nb=2\n[mods]\n--c:1\nname=1.0\nd=2.0\n[other]\ne=3",
       "",
       {"name@1.0", "d@2.0"}},
      {"\xEF\xBB\xBF# comment\n; comment\nname=\"My \\\"Profile\\\"\" ; trailing\n\n[mods]\n# a=1\na=1.0", "My \"Profile\"",
       {"a@1.0"}},
      // A heading seen again continues collecting.
      {"[mods]\na=1\n[x]\nb=2\n[mods]\nc=3", "", {"a@1", "c@3"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "profile", c.file);
    Captured captured;
    ProfileHeader h = read(dir / "profile", true);
    EXPECT_EQ(h.name, c.name) << c.file;
    EXPECT_EQ(shown(h), c.mods) << c.file;
    EXPECT_TRUE(h.valid) << c.file;
    // Reporting is switched on, so silence here means that none of these odd spellings counts as
    // an error.
    EXPECT_EQ(captured.out.str(), "");
    EXPECT_EQ(captured.err.str(), "");
  }
}

TEST(HeadersRead, ABareKeyGivesTheVersionOfTheEmptyText) {
  TempDir dir;
  write_file(dir / "profile", "[mods]\nb\n");
  ProfileHeader h = read(dir / "profile", true);
  ASSERT_EQ(h.mods.size(), 1u);
  EXPECT_EQ(h.mods[0].modid, "b");
  EXPECT_FALSE(h.mods[0].versioned);
  // The expected value is asked of extract_version instead of being written down, so the test
  // holds whether or not the empty text yields a version. What marks the bare key is the false
  // versioned field.
  std::optional<Version> expected = version::extract_version("");
  ASSERT_EQ(h.mods[0].version.has_value(), expected.has_value());
  if (expected) {
    EXPECT_EQ(*h.mods[0].version, *expected);
  }
}

TEST(HeadersRead, SyntaxErrorsArePrintedAndReadingGoesOn) {
  TempDir dir;
  const std::string path = dir / "profile";
  write_file(path, "name=\"abc\n[mods]\na=1.0\n=\nb=2.0\n");
  for (bool report : {true, false}) {
    Captured captured;
    ProfileHeader h = read(path, report);
    EXPECT_FALSE(h.valid);
    EXPECT_EQ(h.name, "");
    EXPECT_EQ(shown(h), (std::vector<std::string>{"a@1.0", "b@2.0"}));
    // The same text is expected for both values of report: in read the flag does not silence
    // syntax errors, only the warning about a file that cannot be opened.
    EXPECT_EQ(captured.out.str(), path + "(1, 9) Error: symbol expected, but found: abc\n" + path +
                                      "(4, 1) Error: invalid token: =\n");
    EXPECT_EQ(captured.err.str(), "");
  }
}

TEST(HeadersRead, AHeaderThatCannotBeOpened) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  // A missing file and a folder at that name are treated alike: an empty, invalid header and a
  // warning on standard error, with no exception.
  for (const std::string& path : {dir / "missing", dir / "folder"}) {
    Captured captured;
    ProfileHeader h = read(fs::path(path), true);
    EXPECT_FALSE(h.valid);
    EXPECT_EQ(h.name, "");
    EXPECT_TRUE(h.mods.empty());
    EXPECT_EQ(captured.err.str(), warn_prefix + "cannot open " + path + "\n");
    EXPECT_EQ(captured.out.str(), "");
  }
  Captured quiet;
  EXPECT_FALSE(read(dir / "missing", false).valid);
  EXPECT_EQ(quiet.err.str(), "");
}

// ---- make ----

TEST(HeadersMake, WritesTheQuotedNameWithoutALineBreak) {
  // Takes the folder, not the file: the header is always called "profile" inside it. The file ends
  // right after the closing quote.
  TempDir dir;
  make(dir.path, "vanilla");
  EXPECT_EQ(read_file(dir / "profile"), "name=\"vanilla\"");
}

TEST(HeadersMake, EscapesTheName) {
  TempDir dir;
  make(dir.path, "a\\b\"c\rd\ne\tf");
  // Backslash, quote, carriage return and line feed are each written as a two-byte escape, which
  // keeps the name on one line. The tab goes out as it is.
  EXPECT_EQ(read_file(dir / "profile"), "name=\"a\\\\b\\\"c\\rd\\ne\tf\"");
}

TEST(HeadersMake, AFolderInTheWayIsAnError) {
  TempDir dir;
  fs::create_directory(dir / "profile");
  EXPECT_EQ(testing::error_of([&] { make(dir.path, "x"); }), "cannot open: " + (dir / "profile"));
  EXPECT_TRUE(fs::is_directory(dir / "profile"));
}

TEST(HeadersMake, AwkwardNamesReadBack) {
  // Each name would break an unquoted value: it holds a quote, a line break, a comment sign or a
  // final backslash that could swallow the closing quote. Writing and reading must undo each other
  // exactly.
  for (std::string name : {"My Profile", "a\"b", "back\\slash\\", "cr\rlf\ncrlf\r\n", "\"", "# not a comment",
                                  "tab\t;semi", ""}) {
    TempDir dir;
    make(dir.path, name);
    ProfileHeader h = read(dir / "profile", true);
    EXPECT_TRUE(h.valid) << name;
    EXPECT_EQ(h.name, name);
  }
}

TEST(HeadersMake, LeavesAnExistingHeader) {
  TempDir dir;
  write_file(dir / "profile", "name=old\n[mods]\na=1\n");
  make(dir.path, "new");
  EXPECT_EQ(read_file(dir / "profile"), "name=old\n[mods]\na=1\n");
  // Also when the header is a link to one.
  TempDir other;
  write_file(other / "profile", "name=linked");
  fs::create_symlink(other / "profile", dir / "link");
  fs::create_directory(dir / "sub");
  fs::create_symlink(other / "profile", dir / "sub/profile");
  // The header reached through the link already exists, so neither the link nor the file behind it
  // may change.
  make(dir / "sub", "new");
  EXPECT_EQ(read_file(other / "profile"), "name=linked");
  EXPECT_TRUE(fs::is_symlink(dir / "sub/profile"));
}

// ---- add_mods ----

TEST(HeadersAddMods, TheVanillaExample) {
  TempDir dir;
  make(dir.path, "vanilla");
  EXPECT_EQ(add_mods(dir.path, {mod("somemod", "1.2.3")}, false), 1);
  // The rewrite drops the quotes that make had written, creates the missing [mods] heading and
  // ends the file with a line feed. Later additions go to the end of the section.
  EXPECT_EQ(read_file(dir / "profile"), "name=vanilla\n[mods]\nsomemod=1.2.3\n");
  EXPECT_EQ(add_mods(dir.path, {mod("othermod", "0.4.0-rc.2")}, false), 1);
  EXPECT_EQ(read_file(dir / "profile"), "name=vanilla\n[mods]\nsomemod=1.2.3\nothermod=0.4.0-rc.2\n");
}

TEST(HeadersAddMods, OnlyUnlistedOrEmptyEntriesAreSet) {
  struct Case {
    std::string file;
    std::vector<ModUnion> mods;
    std::int64_t count;
    std::string expected;
  };
  // A listed version is never changed, so a=1.0 survives an offer of 2.0 with a count of 0, while
  // a bare or empty entry is filled in. When one call names a mod twice, the first usable version
  // wins: 1 before 2, but 2 after "nope". A count of 0 does not mean unchanged bytes, since an
  // empty [mods] heading is dropped and the file ends up empty.
  const std::vector<Case> cases = {
      {"name=x\n[mods]\na=1.0\n", {mod("a", "2.0")}, 0, "name=x\n[mods]\na=1.0\n"},
      {"[mods]\na\nb=1\n", {mod("a", "2.0")}, 1, "[mods]\na=2.0\nb=1\n"},
      {"[mods]\na=\"\"\n", {mod("a", "2.0")}, 1, "[mods]\na=2.0\n"},
      {"[mods]\n", {mod("a", "latest"), ModUnion{"b", std::nullopt, false}}, 0, ""},
      {"", {mod("a", "1"), mod("a", "2"), mod("b", "3")}, 2, "[mods]\na=1\nb=3\n"},
      {"", {mod("a", "nope"), mod("a", "2")}, 1, "[mods]\na=2\n"},
      // Comments and quoting go, other sections and options stay.
      {"# c\nname=\"My Profile\"\n--opt:1\n[Mods]\nx=1\n[mods]\nz=9\n", {mod("y", "1.0")}, 1,
       "name=My Profile\n--opt:1\n[Mods]\nx=1\n[mods]\nz=9\ny=1.0\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "profile", c.file);
    EXPECT_EQ(add_mods(dir.path, c.mods, false), c.count) << c.file;
    EXPECT_EQ(read_file(dir / "profile"), c.expected) << c.file;
  }
}

// A rewrite from a partial reading would lose text, so nothing is written at all: the count is 0,
// and even the CRLF line ends and the comment remain.
TEST(HeadersAddMods, AHeaderWithASyntaxErrorIsLeftAlone) {
  TempDir dir;
  const std::string bytes = "name=\"abc\r\n[mods]\r\na=1.0\r\n# keep\r\n";
  write_file(dir / "profile", bytes);
  Captured captured;
  EXPECT_EQ(add_mods(dir.path, {mod("b", "1.0")}, false), 0);
  EXPECT_EQ(read_file(dir / "profile"), bytes);
  EXPECT_EQ(captured.out.str(), "");
}

// Adding needs an existing header and throws without one, unlike read and remove_mods, which only
// warn. It does not create the file either.
TEST(HeadersAddMods, AMissingHeaderThrows) {
  TempDir dir;
  try {
    add_mods(dir.path, {mod("a", "1")}, false);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot open: " + (dir / "profile"));
  }
  EXPECT_FALSE(testing::exists(dir / "profile"));
}

// ---- remove_mods ----

// One write that must leave exactly what removing the mod and then adding it back leaves.
TEST(HeadersReplaceMod, LeavesTheBytesOfARemoveThenAnAdd) {
  const std::vector<std::string> files = {
      "name=x\n[mods]\na=1.0.0\nb=2.0.0\n",
      "name=x\n[mods]\nb=2.0.0\n# note\na=1.0.0\n\nc=3\n",
      "[mods]\na=1\na=2\n[other]\na=5\n[mods]\na=3\n",
      "[mods] a=1 b=2\r\nc=3",
      "name=x\n",
      "",
      // A syntax error after the entry: the edit stops there, and nothing is added.
      "[mods]\na=1\nb=\"open\n",
  };
  const Version version = *version::extract_version("4.5.6");
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    TempDir one, two;
    write_file(one / "profile", file);
    write_file(two / "profile", file);
    Captured quiet;
    // The reference result comes from the two calls, so it includes what the rewrite in add_mods
    // does. For the first file, removing a leaves b=2.0.0 and adding puts a=4.5.6 behind it: the
    // replaced mod moves to the end of the section.
    remove_mods(one.path, {"a"}, true);
    // The version is set although the versioned field is false, so the field does not decide
    // whether a mod is added.
    add_mods(one.path, {ModUnion{"a", version, false}}, true);
    replace_mod(two.path, "a", version);
    EXPECT_EQ(read_file(two / "profile"), read_file(one / "profile"));
  }
}

TEST(HeadersRemoveMods, DeletesExactlyTheEntryLines) {
  struct Case {
    std::string file;
    std::vector<std::string> modids;
    std::int64_t count;
    std::string expected;
  };
  // Removing cuts the text instead of rebuilding the file, so comments, blank lines and quotes
  // elsewhere remain. Line ends still become plain line feeds, even when no entry matches and the
  // count is 0. If the last line goes and had no line feed, the break before it goes too:
  // "a=1\nb=2" without b ends in "a=1".
  const std::vector<Case> cases = {
      {"name=x\n[mods]\na=1\n# note\nb=2\n\nc=3\n", {"a", "c"}, 2, "name=x\n[mods]\n# note\nb=2\n\n"},
      {"[mods]\na=1\n\n; note\n", {"a"}, 1, "[mods]\n\n; note\n"},
      {"[mods]\na=1\nb=2", {"b"}, 1, "[mods]\na=1"},
      {"[mods]\r\na=1\r\nb=2\r\n", {"x"}, 0, "[mods]\na=1\nb=2\n"},
      {"[mods]\ra=1\rb=2", {"a"}, 1, "[mods]\nb=2"},
      {"", {"a"}, 0, ""},
      // Every occurrence counts; only section mods, exact case; options are not entries.
      {"a=1\n[mods]\na=1\nA=1\na=2\n--a:3\n[Mods]\na=4\n", {"a"}, 2, "a=1\n[mods]\nA=1\n--a:3\n[Mods]\na=4\n"},
      {"[mods]\n  a = 1 ; why\nb\n", {"a", "b"}, 2, "[mods]\n"},
      {"[mods]\n\ta=1\t# why\nb=2\n", {"a"}, 1, "[mods]\nb=2\n"},
      // A value over several lines takes them with it.
      {"[mods]\na=\"\"\"x\ny\"\"\"\nb=2\n", {"a"}, 1, "[mods]\nb=2\n"},
      // An entry sharing its line with a heading or another entry is cut out of it.
      {"[mods] a=1\nb=2\n", {"a"}, 1, "[mods] \nb=2\n"},
      {"[mods]\n\"a\"=1 \"b\"=2\n", {"a"}, 1, "[mods]\n\"b\"=2\n"},
      {"[mods]\n\"a\"=1 \"b\"=2\n", {"b"}, 1, "[mods]\n\"a\"=1 \n"},
      {"[mods]\n\"a\"=1 \"b\"=2\n", {"a", "b"}, 2, "[mods]\n"},
      {"[mods]\n\"a\"=\"1\"\"b\"=2\n", {"a"}, 1, "[mods]\n\"b\"=2\n"},
      {"[mods]\nx=\"\"\"1\n2\"\"\" a=3\nc=4", {"a"}, 1, "[mods]\nx=\"\"\"1\n2\"\"\" \nc=4"},
      // A bare value before and a bare key after must not run together into one word.
      {"[mods]\nx=1 \"a\"=\"2\"c=3\n", {"a"}, 1, "[mods]\nx=1 \nc=3\n"},
      {"[mods]\nx=1 +a=\"2\"-c=3\n", {"+a"}, 1, "[mods]\nx=1 \n-c=3\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "profile", c.file);
    Captured captured;
    // The count is of entries cut, not of ids asked for: one id listed twice in [mods] gives 2.
    EXPECT_EQ(remove_mods(dir.path, c.modids, true), c.count) << c.file;
    EXPECT_EQ(read_file(dir / "profile"), c.expected) << c.file;
    EXPECT_EQ(captured.out.str(), "") << c.file;
  }
}

TEST(HeadersRemoveMods, StopsAtTheFirstSyntaxError) {
  TempDir dir;
  const std::string path = dir / "profile";
  for (bool report : {true, false}) {
    // Written anew in each round, because the first call has already cut a=1.
    write_file(path, "[mods]\na=1\n=\na=2\n");
    Captured captured;
    EXPECT_EQ(remove_mods(dir.path, {"a"}, report), 1);
    EXPECT_EQ(read_file(path), "[mods]\n=\na=2\n");
    // Here the flag does silence the syntax error, unlike in read.
    EXPECT_EQ(captured.out.str(), report ? path + "(3, 1) Error: invalid token: =\n" : "");
  }
}

// An unreadable header means nothing to remove: the result is 0 without an exception, and no file
// is created. Turning report off hides only the warning.
TEST(HeadersRemoveMods, AHeaderThatCannotBeOpened) {
  TempDir dir;
  {
    Captured captured;
    EXPECT_EQ(remove_mods(dir.path, {"a"}, true), 0);
    EXPECT_EQ(captured.err.str(), warn_prefix + "cannot open " + (dir / "profile") + "\n");
    EXPECT_FALSE(testing::exists(dir / "profile"));
  }
  fs::create_directory(dir / "profile");
  Captured quiet;
  EXPECT_EQ(remove_mods(dir.path, {"a"}, false), 0);
  EXPECT_EQ(quiet.err.str(), "");
}

TEST(HeadersRemoveMods, AHeaderThatCannotBeRewrittenThrowsAndStays) {
  TempDir dir;
  const std::string bytes = "[mods]\r\na=1\r\n";
  write_file(dir / "profile", bytes);
  testing::Immutable locked(dir / "profile");
  // Without the immutable flag the write would succeed and there would be no failure to check.
  if (!locked.set) GTEST_SKIP() << "files cannot be made immutable here (needs root and a file system with the flag)";
  // A failed write throws whatever report says, and no warning is printed besides. The header
  // keeps its bytes, including the CRLF that a successful edit would have turned into a line feed.
  for (bool report : {true, false}) {
    Captured captured;
    EXPECT_EQ(testing::error_of([&] { remove_mods(dir.path, {"a"}, report); }), "cannot open: " + (dir / "profile"));
    EXPECT_EQ(captured.err.str(), "");
  }
  EXPECT_EQ(read_file(dir / "profile"), bytes);
}

// Reading stops at a NUL byte; a rewrite from what was read would lose the rest of the file.
TEST(HeadersNulByte, AddAndRemoveLeaveTheFileAsItIs) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes behind the NUL; as a plain C string the text would end there and
  // the case would be lost.
  for (const std::string& bytes : {"name=x\n[mods]\na=1\n\0b=2\nc=3\n"s, "[mods]\r\na=\"1\0\"\r\nb=2"s}) {
    TempDir dir;
    write_file(dir / "profile", bytes);
    Captured captured;
    EXPECT_EQ(add_mods(dir.path, {mod("z", "1.0")}, false), 0);
    EXPECT_EQ(read_file(dir / "profile"), bytes);
    // Entry a stands before the NUL and could have been found, yet the file is left whole and the
    // count is 0.
    EXPECT_EQ(remove_mods(dir.path, {"a", "b"}, true), 0);
    EXPECT_EQ(read_file(dir / "profile"), bytes);
    EXPECT_EQ(captured.out.str() + captured.err.str(), "");
  }
  // Reading keeps its rule: what comes before the NUL counts.
  TempDir dir;
  write_file(dir / "profile", "name=x\n[mods]\na=1\n\0b=2\n"s);
  EXPECT_EQ(shown(read(dir / "profile", true)), (std::vector<std::string>{"a@1"}));
}

// ---- large headers ----

// A header of 100,000 entries is edited as a small one is. The expected bytes are built line by
// line here, never by the code under test.
TEST(HeadersLarge, AddAndRemoveOnAHundredThousandEntries) {
  constexpr int n = 100000;
  // Every thousandth entry is a bare key, without a version.
  auto line = [](int i) {
    // For example, 7 gives "m7=1.0.7" and 1000 gives just "m1000".
    return "m" + std::to_string(i) + (i % 1000 == 0 ? "" : "=1.0." + std::to_string(i)) + "\n";
  };
  std::string file = "# by hand\nname=\"big\"\n[mods]\n";
  for (int i = 1; i <= n; ++i) file += line(i);
  // The same keys in another section, and [mods] opened again: its known key is set in place,
  // its new key joins the first [mods].
  const std::string tail = "[other]\nm1=x\nm100=y\n";
  file += tail + "[mods]\nm2=9.9.9\nextra=1.0.0\n";
  TempDir dir;
  write_file(dir / "profile", file);

  // Only new1 and the bare m1000 are set, hence 2. m3 and m100 already have versions, "latest" is
  // no version, and the second new1 comes after one that was taken.
  EXPECT_EQ(add_mods(dir.path,
                     {mod("new1", "2.0.0"), mod("m1000", "3.0.0"), mod("m3", "5.0.0"), mod("m5000", "latest"),
                      mod("m100", "7.0.0"), mod("new1", "8.0.0")},
                     false),
            2);
  std::string added = "name=big\n[mods]\n";
  for (int i = 1; i <= n; ++i) {
    if (i == 2) {
      added += "m2=9.9.9\n";
    } else if (i == 1000) {
      added += "m1000=3.0.0\n";
    } else {
      added += line(i);
    }
  }
  // extra moves from the reopened [mods] to the end of the first one, and new1 follows it. Both
  // stand before [other], whose lines are unchanged.
  added += "extra=1.0.0\nnew1=2.0.0\n" + tail;
  // The removal below works on this very file, so going on after a mismatch would only add
  // misleading failures.
  ASSERT_EQ(read_file(dir / "profile"), added);

  std::vector<std::string> gone = {"m1", "absent", "extra", "m100"};  // m100 twice: one entry
  for (int i = 100; i <= n; i += 100) gone.push_back("m" + std::to_string(i));
  // The loop names m100 to m100000 in steps of 100, which is 1000 entries; m1 and extra make 1002.
  // The absent id and the repeated m100 add nothing.
  EXPECT_EQ(remove_mods(dir.path, gone, true), 1000 + 2);
  std::string removed = "name=big\n[mods]\n";
  // Starts at 2 because m1 is gone. The m1 and m100 lines under [other] stay in the tail, since
  // only [mods] is searched.
  for (int i = 2; i <= n; ++i) {
    if (i % 100 != 0) removed += i == 2 ? "m2=9.9.9\n" : line(i);
  }
  removed += "new1=2.0.0\n" + tail;
  EXPECT_EQ(read_file(dir / "profile"), removed);
}

// ---- through a link ----

TEST(HeadersThroughALink, TheLinkStaysAndItsTargetChanges) {
  TempDir home;
  fs::create_directories(home / "vanilla");
  fs::create_directories(home / ".current");
  make(home / "vanilla", "vanilla");
  // The link text is relative to .current, so both edits must find the target from there and write
  // to it. Replacing the link by a file would leave vanilla with the old list.
  fs::create_symlink("../vanilla/profile", home / ".current/profile");

  EXPECT_EQ(add_mods(home / ".current", {mod("somemod", "1.2.3"), mod("othermod", "0.4.0-rc.2")}, false), 2);
  EXPECT_TRUE(fs::is_symlink(home / ".current/profile"));
  EXPECT_EQ(fs::read_symlink(home / ".current/profile"), "../vanilla/profile");
  EXPECT_EQ(read_file(home / "vanilla/profile"), "name=vanilla\n[mods]\nsomemod=1.2.3\nothermod=0.4.0-rc.2\n");

  EXPECT_EQ(remove_mods(home / ".current", {"somemod"}, true), 1);
  EXPECT_TRUE(fs::is_symlink(home / ".current/profile"));
  EXPECT_EQ(read_file(home / "vanilla/profile"), "name=vanilla\n[mods]\nothermod=0.4.0-rc.2\n");
  // Reading through the link shows the result of both edits, so all three functions agree on the
  // same file.
  EXPECT_EQ(shown(read(home / ".current/profile", true)), (std::vector<std::string>{"othermod@0.4.0-rc.2"}));
}

}  // namespace
}  // namespace corvane::headers
