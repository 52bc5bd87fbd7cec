// make-mods and make-profiles end to end.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "operations/make.hpp"
#include "support/editops_support.hpp"

namespace corvane::testing {
namespace {

// Expected whole on standard output, with status 0 and an empty standard error, when a command
// names no mod to make. The comparison is exact, so the space before the last newline counts.
const std::string mods_usage =
    "Usage: corvane make-mods [-p=\"PROFILE...\"] [-m=\"MODID[:VERSION]...\"] [OPTION...]\n"
    "Make empty mods \n";
const std::string profiles_usage =
    "Usage: corvane make-profiles [-p=\"PROFILE...\"] [-m=\"MODID[:VERSION]...\"] [OPTION...]\n"
    "Make new profiles \n";

// Takes the name already escaped for JSON, because it is inserted as it stands, once as the modid
// and once as the name. The text ends in a space, without a newline.
std::string modinfo_template(const std::string& escaped) {
  return "{\n"
         "    \"type\": \"content\",\n"
         "    \"modid\": \"" +
         escaped +
         "\",\n"
         "    \"name\": \"" +
         escaped +
         "\",\n"
         "    \"authors\": [],\n"
         "    \"description\": \"\",\n"
         "    \"version\": \"0.0.0\",\n"
         "    \"dependencies\": {}\n"
         "} ";
}

TEST(MakeMods, MakesSkeletonWithTemplate) {
  DataHome h;
  RunResult r = h.run({"make-mods", "-m=abc"});
  EXPECT_EQ(r.out, reset);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  std::string info = read_file(h / ".store/abc/modinfo.json");
  EXPECT_EQ(info, modinfo_template("abc"));
  // The fixed text is 149 bytes and the three letters of abc go in twice: 149 + 6 = 155. This
  // catches a change made to the program and to modinfo_template alike.
  EXPECT_EQ(info.size(), 155u);
  auto entries = tree(h / ".store");
  // ASSERT ends the test here if the count differs, so the indexing below stays in range. Four
  // entries also mean that nothing else was made in the store.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], "abc/");
  EXPECT_EQ(entries[1], "abc/assets/");
  EXPECT_EQ(entries[2], "abc/assets/abc/");
  EXPECT_EQ(entries[3], "abc/modinfo.json = " + info);
}

TEST(MakeMods, WholeTextIsTheNameAndIsEscapedInTheTemplate) {
  DataHome h;
  // Unlike in other commands, a colon does not split off a version here; only the space separates
  // names. The second name is q"\x, which is used unchanged for the folder and escaped in the
  // JSON.
  RunResult r = h.run({"make-mods", "-m=foo:1.0 q\"\\x"});
  EXPECT_EQ(r.out, reset);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(h / ".store/foo:1.0/modinfo.json"), modinfo_template("foo:1.0"));
  EXPECT_TRUE(std::filesystem::is_directory(h / ".store/foo:1.0/assets/foo:1.0"));
  EXPECT_FALSE(exists(h / ".store/foo"));
  EXPECT_EQ(read_file(h / ".store/q\"\\x/modinfo.json"), modinfo_template("q\\\"\\\\x"));
}

TEST(MakeMods, ExistingModIsLeftAlone) {
  DataHome h;
  h.stored("b", "1.0.0");
  auto b_before = tree(h / ".store/b");
  // The second a meets the folder made for the first one in the same run, and b was stored before.
  // Both give the same warning, and the status stays 0.
  RunResult r = h.run({"make-mods", "-m=a a b"});
  EXPECT_EQ(r.out, reset);
  EXPECT_EQ(r.err, warn_prefix + "mod already exists\n" + warn_prefix + "mod already exists\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(h / ".store/a/modinfo.json"), modinfo_template("a"));
  EXPECT_EQ(tree(h / ".store/b"), b_before);
}

TEST(MakeMods, PathLikeNamesAreRefusedAndMakeNothing) {
  DataHome h;
  // The whole home is compared, not just the data directory, so a folder made through ../ would be
  // noticed as well.
  auto before = tree(h.home.path);
  RunResult r = h.run({"make-mods", "-m=. .. / a/b ../evil"});
  EXPECT_EQ(r.out, reset);
  EXPECT_EQ(r.err, warn_prefix + "invalid mod name .\n" + warn_prefix + "invalid mod name ..\n" + warn_prefix +
                       "invalid mod name /\n" + warn_prefix + "invalid mod name a/b\n" + warn_prefix +
                       "invalid mod name ../evil\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree(h.home.path), before);
}

TEST(MakeMods, NoModGivesUsageLines) {
  // The vector type is spelled out for each element so that the braces form a list the loop can go
  // over. A -p option alone does not name a mod.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"make-mods"}, std::vector<std::string>{"make-mods", "-p=x"}}) {
    DataHome h;
    auto before = tree(h.home.path);
    RunResult r = h.run(args);
    EXPECT_EQ(r.out, mods_usage + reset);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tree(h.home.path), before);
  }
}

// The command line drops empty names, so an empty one reaches the operation only from within.
TEST(MakeMods, EmptyNameIsRefusedAndWarningsFollowReport) {
  DataHome h;
  {
    Console console;
    // The refused empty name does not stop the list: a is still made.
    operations::make_op_mods(h / ".store", {"", "a"}, true);
    EXPECT_EQ(console.err.str(), warning("mod requires name"));
    EXPECT_EQ(console.out.str(), "");
  }
  EXPECT_EQ(read_file(h / ".store/a/modinfo.json"), modinfo_template("a"));
  auto before = tree(h.home.path);
  Console console;
  // With false as the last argument the same kinds of refusal, and the a that now exists, give no
  // warning. Nothing is changed either.
  operations::make_op_mods(h / ".store", {"", "..", "a"}, false);
  EXPECT_EQ(console.err.str(), "");
  EXPECT_EQ(tree(h.home.path), before);
}

TEST(MakeProfiles, MakesEmptyProfileWithHeader) {
  DataHome h;
  RunResult r = h.run({"make-profiles", "-p=new other"});
  EXPECT_EQ(r.out, reset);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  auto entries = tree(h / "new");
  // The third entry is the header file, whose contents are checked by reading it.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], "configs/");
  EXPECT_EQ(entries[1], "mods/");
  EXPECT_EQ(read_file(h / "new/profile"), "name=\"new\"");
  EXPECT_EQ(read_file(h / "other/profile"), "name=\"other\"");
}

// make-profiles, make-mods and add-profiles make a new folder whole or not at all.
struct Making {
  // May hold {home}, which arguments replaces, as the path is known only once a DataHome exists.
  std::vector<std::string> args;
  std::string made;       // below the data directory
  std::string leftover;   // what a killed run leaves, below the data directory
  std::string failed;     // the file named when the disk is full
  // What tree gives for the finished folder, with paths relative to it.
  std::vector<std::string> contents;
};

// The arguments with {home} replaced, and the header file that add-profiles installs.
std::vector<std::string> arguments(const Making& m, const DataHome& h) {
  // Written on each call, also for commands that do not use it. It lies in home and not in the
  // data directory, so a full disk mounted there does not affect it.
  write_file(h.home / "installed", "name=I\n");
  std::vector<std::string> args;
  for (std::string arg : m.args) {
    // The 6 is the length of {home}. Only the first one in an argument is replaced, and the loop
    // works on a copy, so m.args keeps its placeholder.
    if (std::size_t at = arg.find("{home}"); at != std::string::npos) arg.replace(at, 6, h.home.path);
    args.push_back(arg);
  }
  return args;
}

std::vector<Making> makings() {
  // The temporary folder stands beside the final one, named with a dot in front and .corvane-tmp
  // behind: M in .store becomes .store/.M.corvane-tmp. make-profiles writes the name in quotes,
  // whereas add-profiles keeps the text of the given header.
  return {{{"make-profiles", "-p=P"}, "P", ".P.corvane-tmp", "P/profile",
           {"configs/", "mods/", "profile = name=\"P\""}},
          {{"make-mods", "-m=M"}, ".store/M", ".store/.M.corvane-tmp", ".store/M/modinfo.json",
           {"assets/", "assets/M/", "modinfo.json = " + modinfo_template("M")}},
          // The header file given lies outside the data directory.
          {{"add-profiles", "-f={home}/installed"}, "I", ".I.corvane-tmp", "I/profile",
           {"configs/", "mods/", "profile = name=I\n"}}};
}

TEST(MakeWhole, AFullDiskLeavesNothingHalfMade) {
  for (const Making& m : makings()) {
    SCOPED_TRACE(m.args[0]);
    DataHome h;
    // Declared after h, so it is destroyed first, while the folder it is mounted on still exists.
    SmallDisk disk(h.data, "256k");
    // The skip leaves the whole test, not just this round of the loop.
    if (!disk.mounted) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
    const std::vector<std::string> args = arguments(m, h);
    disk.fill();
    RunResult r = h.run(args);
    EXPECT_EQ(r.out, reset);
    // The message names the file by its final path, not by the one in the temporary folder.
    EXPECT_EQ(r.err, "cannot open: " + h / m.failed + "\n");
    EXPECT_EQ(r.status, 1);
    // Nothing that every later listing would warn about, or that the same command would take
    // for already made.
    EXPECT_FALSE(exists(h / m.made));
    EXPECT_FALSE(exists(h / m.leftover));
    r = h.run({"list-profiles"});
    EXPECT_EQ(r.err, "");
    // With room again the same command makes it.
    disk.make_room();
    // Succeeds only if the failed run left nothing that counts as already made.
    r = h.run(args);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tree(h / m.made), m.contents);
  }
}

TEST(MakeWhole, TheLeftoverOfAKilledRunIsReplaced) {
  for (const Making& m : makings()) {
    SCOPED_TRACE(m.args[0]);
    DataHome h;
    std::filesystem::create_directories(h / m.leftover + "/mods");
    // If the old folder were reused instead of cleared, this file would turn up in the finished
    // one and the comparison of contents would fail.
    write_file(h / m.leftover + "/mods/stale.zip", "stale");
    TempDir outside;
    write_file(outside / "keep", "keep");
    // Clearing the leftover has to remove this link itself. Following it would delete the keep
    // file outside, which is read again at the end.
    make_link(outside.path, h / m.leftover + "/outside");
    RunResult r = h.run(arguments(m, h));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tree(h / m.made), m.contents);
    EXPECT_FALSE(exists(h / m.leftover));
    EXPECT_EQ(read_file(outside / "keep"), "keep");
  }
}

TEST(MakeProfiles, ExistingFolderIsLeftAlone) {
  DataHome h;
  h.profile("P", "name=Old\n[mods]\na=1.0.0\n", {"a"});
  auto before = tree(h.data);
  // .current and .store are folders of the data directory, so as names they are already taken,
  // just like P.
  RunResult r = h.run({"make-profiles", "-p=P .current .store"});
  EXPECT_EQ(r.out, reset);
  EXPECT_EQ(r.err, warn_prefix + "profile already exists\n" + warn_prefix + "profile already exists\n" + warn_prefix +
                       "profile already exists\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree(h.data), before);
}

TEST(MakeProfiles, HiddenNameIsMadeButNotListed) {
  DataHome h;
  RunResult r = h.run({"make-profiles", "-p=.hidden"});
  EXPECT_EQ(r.out, reset);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(h / ".hidden/profile"), "name=\".hidden\"");
  EXPECT_TRUE(std::filesystem::is_directory(h / ".hidden/mods"));
  // Listed next to a visible profile, the hidden one is left out.
  ASSERT_EQ(h.run({"make-profiles", "-p=seen"}).status, 0);
  // Looks at both names in one listing, so an empty result cannot pass for the hidden one being
  // left out.
  RunResult list = h.run({"list-profiles", "--raw"});
  EXPECT_EQ(list.out, "seen\n" + reset);
  EXPECT_EQ(list.err, "");
  EXPECT_EQ(list.status, 0);
}

TEST(MakeProfiles, PathLikeNamesMakeNothingOutsideTheDataDirectory) {
  DataHome h;
  auto before = tree(h.home.path);
  RunResult r = h.run({"make-profiles", "-p=/ .. . a/b ../evil /tmp"});
  EXPECT_EQ(r.out, reset);
  // The names . and .. lead to folders that exist, yet they are called invalid and not already
  // existing: the name is checked before the folder is looked for.
  EXPECT_EQ(r.err, warn_prefix + "invalid profile name /\n" + warn_prefix + "invalid profile name ..\n" + warn_prefix +
                       "invalid profile name .\n" + warn_prefix + "invalid profile name a/b\n" + warn_prefix +
                       "invalid profile name ../evil\n" + warn_prefix + "invalid profile name /tmp\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree(h.home.path), before);
}

TEST(MakeProfiles, EmptyNameIsRefused) {
  DataHome h;
  Console console;
  // Calls the operation directly, since an empty name cannot come from the command line. The q
  // after it is still made.
  operations::make_op_profiles(h.data, {"", "q"});
  EXPECT_EQ(console.err.str(), warning("profile requires name"));
  EXPECT_EQ(console.out.str(), "");
  EXPECT_EQ(read_file(h / "q/profile"), "name=\"q\"");
}

TEST(MakeProfiles, NoProfileGivesUsageLines) {
  // Each command gets a data directory of its own. A -m option alone does not name a profile.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"make-profiles"}, std::vector<std::string>{"make-profiles", "-m=x"}}) {
    DataHome h;
    auto before = tree(h.home.path);
    RunResult r = h.run(args);
    EXPECT_EQ(r.out, profiles_usage + reset);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tree(h.home.path), before);
  }
}

}  // namespace
}  // namespace corvane::testing
