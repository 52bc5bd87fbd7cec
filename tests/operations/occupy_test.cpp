// occupy-profiles and occupy-mods end to end: the two states of .current.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/editops_support.hpp"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// Expected whole on standard output, with status 0, when no profile is named; .current then stays
// as it was. The space before the last newline is part of the text.
const std::string profiles_usage =
    "Usage: corvane occupy-profile [-p=\"PROFILE\"] [OPTION...]\n"
    "Set profile as current \n";
const std::string mods_usage =
    "Usage: corvane occupy-mods [-m=\"MODID[:VERSION]...\"] [OPTION...]\n"
    "Occupy temporary profile with mods \n";

// What tree gives for a linked .current. The folder itself stays a real one and only its three
// entries are links, so dir has to be an absolute path for the comparison to hold.
std::vector<std::string> links_to(const std::string& dir) {
  return {"configs -> " + dir + "/configs", "mods -> " + dir + "/mods", "profile -> " + dir + "/profile"};
}

// Two profiles to switch between. P has a mod and a config file, so tests can see that its
// contents survive when links to them are removed; Q has no mods, and its header differs.
struct Profiles {
  DataHome h;
  Profiles() {
    h.profile("P", "name=P\n[mods]\nx=1.0.0\n", {"x"});
    write_file(h / "P/configs/c.txt", "config");
    h.profile("Q", "name=Q", {});
  }
};

TEST(OccupyProfiles, LinksCurrentToFirstProfileOnlyWithAbsoluteTargets) {
  Profiles f;
  RunResult r = f.h.run({"occupy-profiles", "-p=P Q"});
  EXPECT_EQ(r.out, reset);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // Q was named as well but is ignored: only the first profile is linked.
  EXPECT_EQ(tree(f.h / ".current"), links_to(f.h / "P"));
  EXPECT_EQ(read_file(f.h / ".current/profile"), "name=P\n[mods]\nx=1.0.0\n");
}

TEST(OccupyProfiles, RelativeDataDirectoryStillGivesAbsoluteTargets) {
  TempDir home;
  std::string data = home / "rel/corvane";
  std::filesystem::create_directories(data + "/P/mods");
  std::filesystem::create_directories(data + "/P/configs");
  write_file(data + "/P/profile", "name=P");
  // The program resolves rel/ from home and adds corvane to it, which gives the folder prepared
  // above.
  RunResult r = run_corvane({"occupy-profiles", "-p=P", "-d=rel/"}, "", home.path, home.path);
  EXPECT_EQ(r.out, reset);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // A relative link target is resolved from the folder that holds the link. Had rel/corvane/P been
  // stored as given, it would be looked for below .current and lead nowhere.
  EXPECT_EQ(tree(data + "/.current"), links_to(data + "/P"));
  EXPECT_EQ(read_file(data + "/.current/profile"), "name=P");
}

TEST(OccupyProfiles, ReplacesEarlierLinks) {
  Profiles f;
  ASSERT_EQ(f.h.run({"occupy-profiles", "-p=P"}).status, 0);
  RunResult r = f.h.run({"occupy-profiles", "-p=Q"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree(f.h / ".current"), links_to(f.h / "Q"));
  // Removing the earlier links must not reach through them into P.
  EXPECT_TRUE(exists(f.h / "P/mods/x.zip"));
  EXPECT_TRUE(exists(f.h / "P/configs/c.txt"));
}

TEST(OccupyProfiles, AFailureMidwayLeavesCurrentAsItWas) {
  DataHome h;
  SmallDisk disk(h.data, "256k");
  if (!disk.mounted) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  // Links this long take room of their own, which a full disk does not have.
  const std::string name(150, 'q');
  h.profile("P", "name=P", {"x"});
  h.profile(name, "name=Q", {"y"});
  ASSERT_EQ(h.run({"occupy-profiles", "-p=P"}).status, 0);
  // Taken after P is linked, so the comparison after the failure shows that the links to P are all
  // still there, not just some of them.
  const auto before = tree(h / ".current");
  ASSERT_EQ(before, links_to(h / "P"));
  disk.fill();
  RunResult r = h.run({"occupy-profiles", "-p=" + name});
  // The run fails at a link, and the message gives its final place in .current.
  EXPECT_EQ(r.err, "cannot link " + h / ".current/profile" + ": No space left on device\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(tree(h / ".current"), before);
  // The temporary name is a dot, the folder's name and .corvane-tmp. As .current has a dot of its
  // own, the result starts with two.
  EXPECT_FALSE(exists(h / "..current.corvane-tmp"));
  disk.make_room();
  r = h.run({"occupy-profiles", "-p=" + name});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree(h / ".current"), links_to(h / name));
}

TEST(OccupyProfiles, ADataDirectoryThatTakesNoNewFolderStillLetsCurrentChange) {
  Profiles f;
  ASSERT_EQ(f.h.run({"occupy-profiles", "-p=P"}).status, 0);
  // While the data directory is immutable, no entry can be added to it, removed or renamed, so no
  // new folder can take the place of .current. Entries inside .current can still change, as that
  // is a folder of its own.
  Immutable locked(f.h.data);
  if (!locked.set) GTEST_SKIP() << "folders cannot be made immutable here";
  RunResult r = f.h.run({"occupy-profiles", "-p=Q"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree(f.h / ".current"), links_to(f.h / "Q"));
}

TEST(OccupyProfiles, EarlierContentsThatCannotGoFailTheRunButCurrentIsLinked) {
  Profiles f;
  // Gives .current a real mods folder. After occupy-profiles it would be a link, and the lock
  // below would fall on the profile's own folder.
  ASSERT_EQ(f.h.run({"occupy-mods", "-m=x"}).status, 0);
  const std::string leftover = f.h / "..current.corvane-tmp";
  RunResult r;
  {
    // An immutable folder cannot be removed, so the run can put the new links in place but fails
    // to clear away what was there before.
    Immutable locked(f.h / ".current/mods");
    if (!locked.set) GTEST_SKIP() << "folders cannot be made immutable here";
    r = f.h.run({"occupy-profiles", "-p=P"});
    // The run may have moved the locked folder to the temporary name. The lock has to follow it
    // before the block ends, because .current/mods is by then a link into P.
    if (exists(leftover + "/mods")) locked.path = leftover + "/mods";
  }
  // The status is 1 although the links to P are in place, so a failed status does not mean here
  // that .current is unchanged.
  EXPECT_EQ(r.err, "cannot remove the earlier contents of " + f.h / ".current" + ": Operation not permitted\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(tree(f.h / ".current"), links_to(f.h / "P"));
  // The next run clears what was left.
  r = f.h.run({"occupy-profiles", "-p=Q"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree(f.h / ".current"), links_to(f.h / "Q"));
  EXPECT_FALSE(exists(leftover));
}

TEST(OccupyProfiles, TheLeftoverOfAKilledRunIsReplaced) {
  Profiles f;
  ASSERT_EQ(f.h.run({"occupy-profiles", "-p=P"}).status, 0);
  // A run killed after trading places leaves the old .current under the temporary name.
  const std::string leftover = f.h / "..current.corvane-tmp";
  fs::create_directories(leftover + "/mods");
  write_file(leftover + "/mods/stale.zip", "stale");
  // Clearing the leftover must delete this link and not the mods of P behind it; the last check
  // looks for x.zip.
  make_link(f.h / "P/mods", leftover + "/linked");
  RunResult r = f.h.run({"occupy-profiles", "-p=Q"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree(f.h / ".current"), links_to(f.h / "Q"));
  EXPECT_FALSE(exists(leftover));
  EXPECT_TRUE(exists(f.h / "P/mods/x.zip"));
}

TEST(OccupyProfiles, MissingOrUnusableProfileLeavesCurrentAsItWas) {
  for (const std::string name : {"missing", "..", "../corvane/P", "/"}) {
    Profiles f;
    ASSERT_EQ(f.h.run({"occupy-profiles", "-p=P"}).status, 0);
    auto before = tree(f.h.home.path);
    // Q exists and could be linked, but the program does not fall back to the second name when the
    // first is refused.
    RunResult r = f.h.run({"occupy-profiles", "-p=" + name + " Q"});
    EXPECT_EQ(r.out, reset) << name;
    if (name == "missing") {
      EXPECT_EQ(r.err, warn_prefix + "profile not found\n");
    } else {
      // For path-like names only the start of the message is checked, as rfind from position 0
      // finds the prefix nowhere else. The exact wording is fixed just for the missing profile.
      EXPECT_EQ(r.err.rfind(warn_prefix, 0), 0u) << name;
    }
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(tree(f.h.home.path), before) << name;
  }
}

TEST(OccupyProfiles, NoProfileGivesUsageLines) {
  Profiles f;
  ASSERT_EQ(f.h.run({"occupy-profiles", "-p=P"}).status, 0);
  auto before = tree(f.h.data);
  // -m does not name a profile, even though Q is one.
  RunResult r = f.h.run({"occupy-profiles", "-m=Q"});
  EXPECT_EQ(r.out, profiles_usage + reset);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree(f.h.data), before);
}

// Starts from the linked state: .current links to P, and the store holds a in two versions and b
// in one. Tests then run occupy-mods and use expect_temporary to check that .current became a real
// folder and that P did not change.
struct Occupied : Profiles {
  // Paths of the stored archives, for comparing the copies byte for byte.
  std::string a1, a2, b;
  std::vector<std::string> p_before;
  Occupied() {
    a1 = h.stored("a", "1.0.0");
    a2 = h.stored("a", "2.0.0");
    b = h.stored("b", "3.1");
    // The ASSERT macros return from the function and cannot be used in a constructor, so a failure
    // is recorded this way and the test goes on.
    if (h.run({"occupy-profiles", "-p=P"}).status != 0) ADD_FAILURE() << "occupy-profiles failed";
    p_before = tree(h / "P");
  }
  // .current as a temporary profile holding exactly these mod files.
  void expect_temporary(const std::vector<std::string>& modids) const {
    std::vector<std::string> entries = tree(h / ".current");
    std::vector<std::string> kinds;
    // Cuts each entry at its first space, which drops file contents and link targets. A real
    // folder stays "mods/", while a link would become "mods" without the slash and fail the
    // comparison.
    for (const auto& e : entries) kinds.push_back(e.substr(0, e.find(' ')));
    std::vector<std::string> expected = {"configs/", "mods/"};
    // modids has to be in the order in which tree lists the files, as both lists are compared
    // entry by entry.
    for (const auto& m : modids) expected.push_back("mods/" + m + ".zip");
    expected.push_back("profile");
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(read_file(h / ".current/profile"), "name=\".current\"");
    EXPECT_EQ(link_target(h / ".current/mods"), "");
    // Changing from links to a real folder must not write or delete through the links.
    EXPECT_EQ(tree(h / "P"), p_before) << "the linked profile changed";
  }
};

TEST(OccupyMods, CurrentBecomesTemporaryProfileWithCopies) {
  Occupied f;
  RunResult r = f.h.run({"occupy-mods", "-m=a b"});
  EXPECT_EQ(r.out, reset);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  f.expect_temporary({"a", "b"});
  // Asked for without a version, a gives the copy of 2.0.0, the higher of the two stored.
  EXPECT_EQ(read_file(f.h / ".current/mods/a.zip"), read_file(f.a2));
  EXPECT_EQ(read_file(f.h / ".current/mods/b.zip"), read_file(f.b));
  EXPECT_EQ(read_file(f.h / "P/profile"), "name=P\n[mods]\nx=1.0.0\n");
}

TEST(OccupyMods, SameModTwiceIsCopiedTheFirstTime) {
  Occupied f;
  RunResult r = f.h.run({"occupy-mods", "-m=a:1.0.0 a:2.0.0"});
  EXPECT_EQ(r.out, reset);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  f.expect_temporary({"a"});
  // Both requests would end up as mods/a.zip. The first one stays, and the second is dropped
  // without a warning.
  EXPECT_EQ(read_file(f.h / ".current/mods/a.zip"), read_file(f.a1));
}

TEST(OccupyMods, ModsNotStoredLeaveAnEmptyTemporaryProfile) {
  Occupied f;
  auto store_before = tree(f.h / ".store");
  // Unknown and path-like ids are passed over silently, even when the path would lead to an
  // existing mod file. The links are replaced by an empty temporary profile all the same.
  RunResult r = f.h.run({"occupy-mods", "-m=nothere .. ../P/mods/x ../.store/a"});
  EXPECT_EQ(r.out, reset);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  f.expect_temporary({});
  EXPECT_EQ(tree(f.h / ".store"), store_before);
}

TEST(OccupyMods, VersionNotStoredAsksEvenWithYes) {
  struct Case {
    std::string input;
    std::vector<std::string> copied;
  };
  // Only y leads to a copy, which is then the latest version, 2.0.0. Both n and an empty line
  // leave the mod out, and the run still succeeds.
  for (const Case& c : {Case{"y\n", {"a"}}, Case{"n\n", {}}, Case{"\n", {}}}) {
    Occupied f;
    RunResult r = f.h.run({"occupy-mods", "-m=a:9.9", "--yes"}, c.input);
    // The question ends without a newline, so reset follows it directly. It is asked although
    // --yes was given.
    EXPECT_EQ(r.out, "Failed to locate given version of a\nUse latest instead? [y/N] " + reset) << c.input;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    f.expect_temporary(c.copied);
    if (!c.copied.empty()) {
      EXPECT_EQ(read_file(f.h / ".current/mods/a.zip"), read_file(f.a2));
    }
  }
}

TEST(OccupyMods, EndOfInputAtQuestionEndsTheRun) {
  Occupied f;
  // The input is empty, so the question for a meets the end of input. Unlike an empty line, which
  // counts as no, this ends the run with status 1.
  RunResult r = f.h.run({"occupy-mods", "-m=a:9.9 b"}, "");
  EXPECT_EQ(r.out, "Failed to locate given version of a\nUse latest instead? [y/N] " + reset);
  EXPECT_NE(r.err, "");
  EXPECT_EQ(r.status, 1);
  // The temporary profile was made before the first copy; b was never reached.
  f.expect_temporary({});
}

TEST(OccupyMods, EndOfInputAfterACopyKeepsThatCopy) {
  Occupied f;
  RunResult r = f.h.run({"occupy-mods", "-m=b a:9.9"}, "");
  EXPECT_EQ(r.status, 1);
  // b comes first and is copied before the question. The failure does not undo it, so .current is
  // left with part of the mods.
  f.expect_temporary({"b"});
  EXPECT_EQ(read_file(f.h / ".current/mods/b.zip"), read_file(f.b));
}

TEST(OccupyMods, NothingToOccupyGivesUsageLinesAndKeepsCurrent) {
  // ":1.0.0" has a version but no id and so names no mod. The links to P must stay, which shows
  // that the check comes before .current is changed.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"occupy-mods"}, std::vector<std::string>{"occupy-mods", "-m=:1.0.0", "-p=Q"}}) {
    Occupied f;
    auto before = tree(f.h.data);
    RunResult r = f.h.run(args);
    EXPECT_EQ(r.out, mods_usage + reset);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tree(f.h.data), before);
  }
}

// .current made a link by the user: the occupy operations refuse it and change nothing, wherever
// it points; a listing still reads through a link to a folder.
TEST(CurrentAsLink, OccupyRefusesItAndLeavesTheTargetAsItWas) {
  struct Case {
    std::string label;
    // Makes the target and returns its path. It is called anew for each run, since each has an
    // outside folder of its own.
    std::function<std::string(const TempDir&)> target;  // made outside the data directory
  };
  const std::vector<Case> cases = {
      {"a folder holding files",
       [](const TempDir& out) {
         fs::create_directories(out / "game/mods");
         write_file(out / "game/mods/keep.zip", "keep");
         write_file(out / "game/profile", "name=game\n");
         fs::create_directories(out / "game/configs");
         write_file(out / "game/configs/c.json", "{}");
         return out / "game";
       }},
      {"nothing (dangling)", [](const TempDir& out) { return out / "gone"; }},
      {"a file",
       [](const TempDir& out) {
         write_file(out / "file", "bytes");
         return out / "file";
       }},
  };
  const std::vector<std::vector<std::string>> runs = {{"occupy-profiles", "-p=P"}, {"occupy-mods", "-m=x"}};
  for (const auto& c : cases) {
    for (const auto& args : runs) {
      SCOPED_TRACE(args[0] + " with .current a link to " + c.label);
      Profiles f;
      // Puts x in the store so that occupy-mods has a mod to copy, and the refusal can only be due
      // to the link.
      f.h.stored("x", "1.0.0");
      TempDir outside;
      const std::string target = c.target(outside);
      // The link can only be made once the real .current folder is gone.
      fs::remove_all(f.h / ".current");
      make_link(target, f.h / ".current");
      const auto outside_before = tree(outside.path);
      const auto data_before = tree(f.h.data);

      RunResult r = f.h.run(args);
      EXPECT_EQ(r.out, reset);
      EXPECT_EQ(r.err, f.h / ".current" + " must be a folder, not a symbolic link\n");
      EXPECT_EQ(r.status, 1);
      // For the dangling link this also shows that nothing was made at the place it points to.
      EXPECT_EQ(tree(outside.path), outside_before);
      EXPECT_EQ(tree(f.h.data), data_before);
    }
  }
}

TEST(CurrentAsLink, ListingStillReadsThroughALinkToAFolder) {
  Profiles f;
  TempDir outside;
  fs::create_directories(outside / "game/mods");
  write_mod_zip(outside / "game/mods/y.zip", modinfo_json("y", "2.0.0"));
  write_file(outside / "game/profile", "name=game\n");
  fs::remove_all(f.h / ".current");
  make_link(outside / "game", f.h / ".current");

  RunResult r = f.h.run({"list-mods", "-r"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // Only the id and version are looked for, so this test does not depend on the layout of the row,
  // which the list tests fix.
  EXPECT_NE(r.out.find("y"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2.0.0"), std::string::npos) << r.out;
  // Looking up the profile must leave the link as it is and not put a folder in its place.
  EXPECT_EQ(link_target(f.h / ".current"), outside / "game");
  EXPECT_TRUE(exists(outside / "game/mods/y.zip"));
}

}  // namespace
}  // namespace corvane::testing
