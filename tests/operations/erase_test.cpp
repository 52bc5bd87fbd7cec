// erase-mods and erase-profiles end to end.

#include <gtest/gtest.h>

#include "support/editops_support.hpp"

namespace corvane::testing {
namespace {

// The command prints these lines when no mod is left to erase. The tests add the closing reset
// sequence themselves.
const std::string mods_usage =
    "Usage: corvane erase-mods [-m=\"MODID[:VERSION]...\"] [OPTION...]\n"
    "Erase mods from store and all profiles \n";
const std::string profiles_usage =
    "Usage: corvane erase-profiles [-p=\"PROFILE...\"] [OPTION...]\n"
    "Erase local profiles \n";
// The questions stand on one line because each prompt ends without a newline and the answers come
// from a pipe, so they do not show in the output. An identity with a version asks about that
// version, one without asks about all of them.
const std::string both_questions = "Erase version 1.0.0 of mod a? [y/N] Erase all versions of mod b? [y/N] ";

// Mod a has two versions, so erasing one must leave the other, and mod b has one, so erasing it
// must take its whole folder. Profile P holds copies of both mods and must not change when the
// store does.
struct StoreFixture {
  DataHome h;
  StoreFixture() {
    h.stored("a", "1.0.0");
    h.stored("a", "2.0.0");
    h.stored("b", "1.0.0");
    h.profile("P", "name=P\n[mods]\na=1.0.0\nb=1.0.0\n", {"a", "b"});
  }
};

TEST(EraseMods, AsksPerIdentityInOrderAndErasesOnlyTheStore) {
  StoreFixture f;
  auto profile_before = tree(f.h / "P");
  // Uses y for one question and yes for the other, as both spellings count as consent.
  RunResult r = f.h.run({"erase-mods", "-m=a:1.0.0 b"}, "y\nyes\n");
  EXPECT_EQ(r.out, both_questions + reset);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(exists(f.h / ".store/a/1-0-0.zip"));
  EXPECT_TRUE(exists(f.h / ".store/a/2-0-0.zip"));
  EXPECT_FALSE(exists(f.h / ".store/b"));
  // Profiles keep their copies and entries.
  EXPECT_EQ(tree(f.h / "P"), profile_before);
  EXPECT_EQ(read_file(f.h / "P/profile"), "name=P\n[mods]\na=1.0.0\nb=1.0.0\n");
}

// With n first and y second, an answer applied to the wrong question would erase a:1.0.0 and keep
// b.
TEST(EraseMods, EachAnswerBelongsToItsOwnQuestion) {
  StoreFixture f;
  RunResult r = f.h.run({"erase-mods", "-m=a:1.0.0 b"}, "n\ny\n");
  EXPECT_EQ(r.out, both_questions + reset);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(exists(f.h / ".store/a/1-0-0.zip"));
  EXPECT_FALSE(exists(f.h / ".store/b"));
}

TEST(EraseMods, AnswersOtherThanYesDeleteNothing) {
  // Only a full y or yes counts: an empty line takes the default, no, and yess shows that a mere
  // beginning with yes is not enough.
  for (const std::string input : {"n\nn\n", "\n\n", "maybe\nyess\n"}) {
    StoreFixture f;
    auto before = tree(f.h.data);
    RunResult r = f.h.run({"erase-mods", "-m=a:1.0.0 b"}, input);
    EXPECT_EQ(r.out, both_questions + reset) << input;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tree(f.h.data), before) << input;
  }
}

// Here --yes does not stand in for an answer as it does in add-mods. The question still appears,
// and with no input to read the run ends with status 1 and an error, before anything is deleted.
TEST(EraseMods, YesOptionAnswersNothingSoEndOfInputEndsTheRun) {
  StoreFixture f;
  auto before = tree(f.h.data);
  RunResult r = f.h.run({"erase-mods", "-m=b", "--yes"});
  EXPECT_EQ(r.out, "Erase all versions of mod b? [y/N] " + reset);
  EXPECT_NE(r.err, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(tree(f.h.data), before);
}

TEST(EraseMods, NothingToEraseGivesUsageLines) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"erase-mods"}, std::vector<std::string>{"erase-mods", "-m=:1.0.0"}}) {
    StoreFixture f;
    auto before = tree(f.h.data);
    RunResult r = f.h.run(args, "y\n");
    EXPECT_EQ(r.out, mods_usage + reset);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tree(f.h.data), before);
  }
}

// Seen from the store, ../P is an existing profile and ../.store/a an existing mod, so joining
// these ids as paths would find something to erase. Four answers wait on the input, so a question
// asked by mistake would be answered with consent. The warning names the id without its version.
TEST(EraseMods, PathLikeModIdsAreNotFoundAndNothingIsAsked) {
  StoreFixture f;
  auto before = tree(f.h.home.path);
  RunResult r = f.h.run({"erase-mods", "-m=. .. ../P ../.store/a:1.0.0"}, "y\ny\ny\ny\n");
  EXPECT_EQ(r.out, reset);
  EXPECT_EQ(r.err, warn_prefix + ". not found\n" + warn_prefix + ".. not found\n" + warn_prefix + "../P not found\n" +
                       warn_prefix + "../.store/a not found\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree(f.h.home.path), before);
}

// Three ordinary profiles and the hidden .current. Profile x holds a mod, so erasing it has to
// remove a folder with contents.
struct ProfilesFixture {
  DataHome h;
  ProfilesFixture() {
    h.profile(".current", "name=\".current\"", {});
    h.profile("x", "name=x", {"a"});
    h.profile("y", "name=y", {});
    h.profile("z", "name=z", {});
  }
};

// Unlike erase-mods, this command reads no answer: naming the profile is enough. The check on z
// shows that the others stay.
TEST(EraseProfiles, NamedProfilesGoWithoutQuestion) {
  ProfilesFixture f;
  RunResult r = f.h.run({"erase-profiles", "-p=x y"});
  EXPECT_EQ(r.out, "Erased profile x\nErased profile y\n" + reset);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(exists(f.h / "x"));
  EXPECT_FALSE(exists(f.h / "y"));
  EXPECT_TRUE(exists(f.h / "z/profile"));
}

// The profile leaves its visible name before its files are deleted, so a failure partway strands
// the remains in .x.corvane-tmp and not in a half-empty x. The test makes one file undeletable,
// looks at that state and then lets the rerun finish.
TEST(EraseProfiles, AFailureMidwayLeavesNoHalfProfileAndTheRerunClearsIt) {
  ProfilesFixture f;
  write_file(f.h / "x/mods/a.zip", "a");
  write_file(f.h / "x/mods/b.zip", "b");
  const std::string leftover = f.h / ".x.corvane-tmp";
  RunResult r;
  {
    // One file that cannot go stops the removal partway.
    Immutable locked(f.h / "x/mods/b.zip");
    if (!locked.set) GTEST_SKIP() << "files cannot be made immutable here";
    r = f.h.run({"erase-profiles", "-p=x"});
    // The locked file has moved along with its folder, so the lock is pointed at the new path
    // before it goes out of scope. The rerun below has to be able to delete the file.
    if (exists(leftover + "/mods/b.zip")) locked.path = leftover + "/mods/b.zip";
  }
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot erase " + f.h / "x"), std::string::npos) << r.err;
  // The profile is gone from sight at once: no folder that every listing warns about.
  EXPECT_FALSE(exists(f.h / "x"));
  r = f.h.run({"list-profiles"});
  EXPECT_EQ(r.err, "");
  // The same command again removes what is left.
  r = f.h.run({"erase-profiles", "-p=x"});
  // The rerun finds no profile x and says so, yet it clears the remains under the temporary name
  // and ends with status 0.
  EXPECT_EQ(r.err, warning("profile not found"));
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(exists(leftover));
  EXPECT_TRUE(exists(f.h / "y/profile"));
}

// Leaving out the name does not fall back on .current here, as it does in add-mods, so a bare
// command cannot erase the profile in use.
TEST(EraseProfiles, NoNameGivesUsageLinesAndLeavesCurrent) {
  ProfilesFixture f;
  auto before = tree(f.h.data);
  RunResult r = f.h.run({"erase-profiles"});
  EXPECT_EQ(r.out, profiles_usage + reset);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree(f.h.data), before);
}

TEST(EraseProfiles, PathLikeAndHiddenNamesEraseNothing) {
  // As a path, x/.. would lead to the data directory itself, while .store and .current exist there
  // but are not open to this command.
  for (const std::string name : {"..", ".", "/", "../corvane", "x/..", ".store", ".current"}) {
    ProfilesFixture f;
    auto before = tree(f.h.home.path);
    RunResult r = f.h.run({"erase-profiles", "-p=" + name});
    EXPECT_EQ(r.out, reset) << name;
    // Searching backwards from position 0 can only match at the very start, so this checks that
    // the error output begins with the warning prefix and leaves the rest of the text open.
    EXPECT_EQ(r.err.rfind(warn_prefix, 0), 0u) << name;
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(tree(f.h.home.path), before) << name;
  }
}

}  // namespace
}  // namespace corvane::testing
