// remove-mods end to end: questions, deletions, header edits and the usage lines.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "support/editops_support.hpp"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// Expected stdout when a run finds nothing to remove. It is compared byte for byte, so the space
// before the second newline counts.
const std::string usage_lines =
    "Usage: corvane remove-mods [-p=\"PROFILE...\"] [-m=\"MODID...\"] [OPTION...]\n"
    "Remove local mods from profiles \n";

// Three entries, of which the tests remove a and b. The entry c has to survive with its bytes
// unchanged, which tells an edit of single lines from a section that was emptied.
const std::string current_header = "name=\".current\"\n[mods]\na=1.0.0\nb=1.0.0\nc=2.0\n";

// The two numbers in the output have different sources. The question counts archives found against
// mods given, while the closing line counts header entries removed. With b.zip missing the
// question says 1/2, yet both entries go and the run reports 2.
TEST(RemoveMods, AskedWithCountsThenDropsFilesAndEveryGivenEntry) {
  struct Case {
    std::vector<std::string> files;
    std::string question;
  };
  // With one file missing the header still loses both entries.
  for (const Case& c : {Case{{"a", "b", "c"}, "Remove 2/2 mods from profile .current? [y/N] "},
                        Case{{"a", "c"}, "Remove 1/2 mods from profile .current? [y/N] "}}) {
    DataHome h;
    h.profile(".current", current_header, c.files);
    // All mod ids travel in one argument, separated by spaces.
    RunResult r = h.run({"remove-mods", "-m=a b"}, "y\n");
    // The typed answer is piped and not echoed, so no newline stands between the question and the
    // text that follows it.
    EXPECT_EQ(r.out, c.question + "Erased 2 mod entries\n" + reset);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(h / ".current/profile"), "name=\".current\"\n[mods]\nc=2.0\n");
    EXPECT_FALSE(exists(h / ".current/mods/a.zip"));
    EXPECT_FALSE(exists(h / ".current/mods/b.zip"));
    EXPECT_TRUE(exists(h / ".current/mods/c.zip"));
  }
}

// With --yes the output has to start at the result line. Comparing the whole of stdout also proves
// that the question was not printed.
TEST(RemoveMods, YesRemovesWithoutQuestion) {
  DataHome h;
  h.profile(".current", current_header, {"a", "b"});
  RunResult r = h.run({"remove-mods", "-m=a b", "--yes"});
  EXPECT_EQ(r.out, "Erased 2 mod entries\n" + reset);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(h / ".current/profile"), "name=\".current\"\n[mods]\nc=2.0\n");
  EXPECT_FALSE(exists(h / ".current/mods/a.zip"));
  EXPECT_FALSE(exists(h / ".current/mods/b.zip"));
}

// An empty line counts as the default N, and an unknown word is a refusal too. Refusing is a
// normal end with status 0, and the exact output shows that it differs from finding nothing, which
// would print the usage lines.
TEST(RemoveMods, AnswerOtherThanYesChangesNothingAndPrintsNoUsage) {
  for (const std::string answer : {"n\n", "\n", "maybe\n"}) {
    DataHome h;
    h.profile(".current", current_header, {"a", "b"});
    auto before = tree(h.data);
    RunResult r = h.run({"remove-mods", "-m=a b"}, answer);
    EXPECT_EQ(r.out, "Remove 2/2 mods from profile .current? [y/N] " + reset) << answer;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tree(h.data), before);
    EXPECT_EQ(read_file(h / ".current/profile"), current_header);
  }
}

// Empty input is not the same as an empty line: "\n" is a refusal with status 0, while no line at
// all is an error with status 1. Only the presence of an error text is checked, not its wording.
TEST(RemoveMods, EndOfInputAtQuestionEndsRunAndDeletesNothing) {
  DataHome h;
  h.profile(".current", current_header, {"a", "b"});
  auto before = tree(h.data);
  RunResult r = h.run({"remove-mods", "-m=a b"}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Remove 2/2 mods from profile .current? [y/N] " + reset);
  EXPECT_NE(r.err, "");
  EXPECT_EQ(tree(h.data), before);
}

// Each mention of a finds a.zip before anything is deleted, hence 2/2. The header holds a single
// entry for it, hence 1 erased. The second deletion then meets a file that is already gone and has
// to stay silent.
TEST(RemoveMods, ModGivenTwiceCountsTwiceAndSecondDeletionIsNoError) {
  DataHome h;
  h.profile(".current", current_header, {"a"});
  RunResult r = h.run({"remove-mods", "-m=a a"}, "y\n");
  EXPECT_EQ(r.out, "Remove 2/2 mods from profile .current? [y/N] Erased 1 mod entries\n" + reset);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(exists(h / ".current/mods/a.zip"));
  EXPECT_EQ(read_file(h / ".current/profile"), "name=\".current\"\n[mods]\nb=1.0.0\nc=2.0\n");
}

// Profile A lists the mod but has no archive of it, so it is passed over without a question and
// its header keeps every byte. What selects a profile is the file in its mods folder, not the
// header entry.
TEST(RemoveMods, OnlyProfilesHoldingAFileAreAskedAndEdited) {
  DataHome h;
  // CR LF breaks would become LF if this header were rewritten.
  const std::string header_a = "name=A\r\n[mods]\r\na=1.0.0\r\n";
  h.profile("A", header_a, {});
  h.profile("B", "name=B\n[mods]\na=1.0.0\n", {"a"});
  // The input holds one answer only. A question for A as well would use it up and leave B at the
  // end of input, which fails the run.
  RunResult r = h.run({"remove-mods", "-p=A B", "-m=a"}, "y\n");
  EXPECT_EQ(r.out, "Remove 1/1 mods from profile B? [y/N] Erased 1 mod entries\n" + reset);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(h / "A/profile"), header_a);
  EXPECT_EQ(read_file(h / "B/profile"), "name=B\n[mods]\n");
  EXPECT_FALSE(exists(h / "B/mods/a.zip"));
}

// Each case ends with status 0, the usage lines and an unchanged data folder; the cases differ in
// the warnings on stderr. The id b is listed in the header but has no archive, which shows that an
// entry alone is not enough to act on.
TEST(RemoveMods, NoFileFoundGivesUsageLinesOnly) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string err;
  };
  // Expected once for each profile name that cannot be used, so the three names in the last case
  // give three warnings.
  const std::string not_found = warn_prefix + "profile not found\n";
  const std::vector<Case> cases = {
      {"no mod given", {"remove-mods"}, ""},
      {"no file of the mod", {"remove-mods", "-m=b"}, ""},
      // The whole text is the mod id: a:1.0.0 is not a.zip.
      {"text with a version", {"remove-mods", "-m=a:1.0.0"}, ""},
      // A mod id with "/" must not reach files of other profiles.
      {"mod id with a slash", {"remove-mods", "-m=../../P/mods/a ../P/mods/a"}, ""},
      {"missing profile", {"remove-mods", "-p=missing", "-m=a"}, not_found},
      // Without a mod no profile is looked up, so a missing one gives no warning.
      {"no mod given, missing profile", {"remove-mods", "-p=missing"}, ""},
      {"unusable profile names", {"remove-mods", "-p=.. / P/..", "-m=a"}, not_found + not_found + not_found},
  };
  for (const Case& c : cases) {
    // A new home for each case keeps a change made by one from affecting the next.
    DataHome h;
    // CR LF line ends make even a rewrite with equal entries visible.
    const std::string header = "name=\".current\"\r\n[mods]\r\na=1.0.0\r\nb=1.0.0\r\n";
    h.profile(".current", header, {"a"});
    // Gives the ids with slashes a real target: from .current/mods, the id ../../P/mods/a plus
    // ".zip" would lead to this archive.
    h.profile("P", "name=P\n[mods]\na=1.0.0\n", {"a"});
    auto before = tree(h.data);
    RunResult r = h.run(c.args);
    EXPECT_EQ(r.out, usage_lines + reset) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(tree(h.data), before) << c.name;
    EXPECT_EQ(read_file(h / ".current/profile"), header) << c.name;
  }
}

// The header edit reports a syntax error and drops only the entries before it.
TEST(RemoveMods, HeaderWithASyntaxErrorIsReportedAndEditedUpToIt) {
  DataHome h;
  // The lone "=" on the fourth line is the syntax error. The entry a stands before it and b after
  // it.
  h.profile("P", "name=P\n[mods]\na=1.0.0\n=\nb=1.0.0\n", {"a"});
  RunResult r = h.run({"remove-mods", "-p=P", "-m=a b", "-y"});
  EXPECT_EQ(r.out, h / "P/profile" + "(4, 1) Error: invalid token: =\nErased 1 mod entries\n" + reset);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(h / "P/profile"), "name=P\n[mods]\n=\nb=1.0.0\n");
  EXPECT_FALSE(exists(h / "P/mods/a.zip"));
}

TEST(RemoveMods, ThroughCurrentLinksTheLinkedProfileIsEdited) {
  DataHome h;
  h.profile("P", "name=P\n[mods]\na=1.0.0\nb=1.0.0\n", {"a", "b"});
  // The links under .current come from this command. The assertion stops the test here if it
  // fails, as the later checks would mean nothing without them.
  ASSERT_EQ(h.run({"occupy-profiles", "-p=P"}).status, 0);
  RunResult r = h.run({"remove-mods", "-m=a", "-y"});
  EXPECT_EQ(r.out, "Erased 1 mod entries\n" + reset);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(exists(h / "P/mods/a.zip"));
  EXPECT_TRUE(exists(h / "P/mods/b.zip"));
  EXPECT_EQ(read_file(h / "P/profile"), "name=P\n[mods]\nb=1.0.0\n");
  // .current still only links to P.
  EXPECT_EQ(link_target(h / ".current/profile"), h / "P/profile");
  // Putting a new file in place of the link would leave P unedited and cut .current off from it,
  // so both links are checked after the edit.
  EXPECT_EQ(link_target(h / ".current/mods"), h / "P/mods");
}

// Profiles are handled one after the other, and a failure does not undo finished work. The count
// line appears once, for A: B loses its header entries too, but the failed deletion ends the run
// before its line is printed.
TEST(RemoveMods, FailedDeletionEndsTheRunAndKeepsEarlierWork) {
  DataHome h;
  const std::string header_b = "name=B\n[mods]\na=1.0.0\nb=1.0.0\n";
  h.profile("A", "name=A\n[mods]\na=1.0.0\nb=1.0.0\n", {"a", "b"});
  h.profile("B", header_b, {"a", "b"});
  // Declared after h, so it is destroyed before h.
  Immutable locked(h / "B/mods/b.zip");
  if (!locked.set) GTEST_SKIP() << "files cannot be made immutable here";
  RunResult r = h.run({"remove-mods", "-p=A B", "-m=a b", "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(h / "B/mods/b.zip"), std::string::npos) << r.err;
  // A was handled in full before B failed.
  EXPECT_EQ(r.out, "Erased 2 mod entries\n" + reset);
  EXPECT_EQ(read_file(h / "A/profile"), "name=A\n[mods]\n");
  EXPECT_FALSE(exists(h / "A/mods/a.zip"));
  // In B the header is edited first, then the files go in the given order.
  EXPECT_EQ(read_file(h / "B/profile"), "name=B\n[mods]\n");
  EXPECT_FALSE(exists(h / "B/mods/a.zip"));
  EXPECT_TRUE(exists(h / "B/mods/b.zip"));
}

// A header that cannot be rewritten ends the run with an error naming it and stays as it was.
void expect_header_failure(const DataHome& h, const std::string& header) {
  // Callers must have set up profile P with an entry for a and the archive a.zip, and must already
  // have blocked changes to its header. With --yes no question can stop the run earlier.
  RunResult r = h.run({"remove-mods", "-p=P", "-m=a", "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open: " + h / "P/profile"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Erased"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(h / "P/profile"), header);
  // Nothing is deleted either: the header and the files still agree.
  EXPECT_TRUE(exists(h / "P/mods/a.zip"));
}

TEST(RemoveMods, HeaderWithoutWriteRightsEndsTheRun) {
  if (::geteuid() == 0) GTEST_SKIP() << "run as root, which file modes do not stop; the immutable test covers this";
  DataHome h;
  const std::string header = "name=P\n[mods]\na=1.0.0\n";
  std::string dir = h.profile("P", header, {"a"});
  // A read-only file can still be replaced by renaming another over it, since that needs write
  // rights on the folder only. Both therefore lose them, while the mods folder keeps its own, so
  // a.zip survives because of the order of steps and not because of its rights.
  fs::permissions(dir + "/profile", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  expect_header_failure(h, header);
  // Entries of a folder without write rights cannot be removed, so the rights come back before the
  // test home is cleaned up.
  fs::permissions(dir, fs::perms::owner_all);
}

// The immutable flag binds root as well, so this test covers the case that the one above has to
// skip for root.
TEST(RemoveMods, ImmutableHeaderEndsTheRun) {
  DataHome h;
  const std::string header = "name=P\n[mods]\na=1.0.0\n";
  h.profile("P", header, {"a"});
  Immutable locked(h / "P/profile");
  if (!locked.set) GTEST_SKIP() << "files cannot be made immutable here (needs root and a file system with the flag)";
  expect_header_failure(h, header);
}

TEST(RemoveMods, HeaderInAFolderThatCannotChangeEndsTheRunBeforeAnyFileGoes) {
  // The header can be read but not replaced, while the mods folder still allows deletions.
  DataHome h;
  const std::string header = "name=P\n[mods]\na=1.0.0\nb=1.0.0\n";
  h.profile("P", header, {"a", "b"});
  // The flag on P stops names directly inside it from being added, removed or renamed. It does not
  // reach into P/mods, so only the order of header first and archives second keeps a.zip and
  // b.zip.
  Immutable locked(h / "P");
  if (!locked.set) GTEST_SKIP() << "folders cannot be made immutable here";
  RunResult r = h.run({"remove-mods", "-p=P", "-m=a b", "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open: " + h / "P/profile"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(h / "P/profile"), header);
  EXPECT_TRUE(exists(h / "P/mods/a.zip"));
  EXPECT_TRUE(exists(h / "P/mods/b.zip"));
}

TEST(RemoveMods, HeaderWithANulByteIsLeftAsItIs) {
  DataHome h;
  // The length is given because a plain literal would end at the NUL byte: 7 + 7 + 8 + 1 + 8 = 31
  // bytes.
  const std::string header("name=P\n[mods]\na=1.0.0\n\0b=1.0.0\n", 31);
  h.profile("P", header, {"a", "b"});
  RunResult r = h.run({"remove-mods", "-p=P", "-m=a b", "--yes"});
  // The count is 0 although a stands before the NUL byte. This differs from a syntax error, where
  // the entries before it are still dropped.
  EXPECT_EQ(r.out, "Erased 0 mod entries\n" + reset);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(h / "P/profile"), header);
}

TEST(RemoveMods, LinkedModFileIsDeletedAsLink) {
  DataHome h;
  std::string stored = h.stored("a", "1.0.0");
  // No archive is put into the profile, which leaves the name a.zip free for the link made next.
  h.profile(".current", "name=x\n[mods]\na=1.0.0\n", {});
  std::filesystem::create_symlink(stored, h / ".current/mods/a.zip");
  RunResult r = h.run({"remove-mods", "-m=a", "-y"});
  EXPECT_EQ(r.out, "Erased 1 mod entries\n" + reset);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(exists(h / ".current/mods/a.zip"));
  // Deleting through the link would take the archive out of the store, where other profiles may
  // link to it.
  EXPECT_TRUE(exists(stored));
}

}  // namespace
}  // namespace corvane::testing
