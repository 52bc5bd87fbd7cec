/*
 * Runs the profile operations on a real directory tree built anew for each test, then checks the
 * folders, links, headers and printed text they leave. DataDir lays out the tree, tests add
 * profiles to it, and a listing from tree() taken before a call is compared with one taken after
 * it to prove that nothing else moved. Deleting a profile first reads the header in .current, so a
 * test that wants no "cannot open" warning has to load a profile or write that header beforehand.
 * Links matter throughout: .current points into a profile, and clearing it must not reach through.
 */
#include "profiles.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/support.hpp"

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::testing;

namespace {

// A data directory root/data with its reserved folders, and a neighbour folder beside it that
// no operation may ever touch.
struct DataDir {
  // These three members depend on their order: base is built from root and current from base, and
  // members are initialised in the order they are declared.
  TempDir root;
  std::string base = root / "data";
  // Has to name the .current folder inside base, because delete_profile and load_empty_profile are
  // given base alone and the tests look for their effects here.
  std::string current = base + "/.current";
  // Leaves .current empty, without a header, so deleting a profile right after construction warns
  // that the header can't be opened.
  DataDir() {
    fs::create_directories(base + "/.store");
    fs::create_directories(current);
    fs::create_directories(root / "outside/mods");
    // With a header and a mods folder the neighbour looks like a profile, so a name such as
    // "../outside" that got through would find something to load or delete.
    write_file(root / "outside/profile", "name=\"outside\"");
  }
  // A profile folder with a header, a mod file and a config file.
  void profile(const std::string& name, bool with_configs = true) {
    // Creates the profile folder along with mods, so it has to come before the header is written
    // into that folder.
    fs::create_directories(base + "/" + name + "/mods");
    write_file(base + "/" + name + "/profile", "name=\"" + name + "\"");
    write_file(base + "/" + name + "/mods/m.zip", "zip bytes");
    // With false the configs folder is absent altogether, not merely empty.
    if (with_configs) {
      fs::create_directories(base + "/" + name + "/configs");
      write_file(base + "/" + name + "/configs/c.json", "{}");
    }
  }
};

TEST(MkProfile, MakesFoldersAndHeaderNamingTheProfile) {
  DataDir d;
  profiles::mk_profile(d.base, "vanilla");
  EXPECT_TRUE(fs::is_directory(d.base + "/vanilla/configs"));
  EXPECT_TRUE(fs::is_directory(d.base + "/vanilla/mods"));
  EXPECT_EQ(read_file(d.base + "/vanilla/profile"), "name=\"vanilla\"");
}

// The header names "other" while the folder is called p, so a header written again from the folder
// name would show up as a difference.
TEST(MkProfile, ExistingProfileKeepsHeaderAndFilesAndGetsMissingConfigs) {
  DataDir d;
  d.profile("p", false);
  write_file(d.base + "/p/profile", "name=other\n[mods]\nm=1.0\n");
  profiles::mk_profile(d.base, "p");
  EXPECT_EQ(read_file(d.base + "/p/profile"), "name=other\n[mods]\nm=1.0\n");
  EXPECT_EQ(read_file(d.base + "/p/mods/m.zip"), "zip bytes");
  EXPECT_TRUE(fs::is_directory(d.base + "/p/configs"));
}

TEST(MkHeaderlessProfile, WritesNoHeader) {
  DataDir d;
  profiles::mk_headerless_profile(d.base, "p");
  EXPECT_TRUE(fs::is_directory(d.base + "/p/configs"));
  EXPECT_TRUE(fs::is_directory(d.base + "/p/mods"));
  EXPECT_FALSE(exists(d.base + "/p/profile"));
}

// Names that are not one path component: every operation refuses them with a warning and
// leaves the whole tree, the data directory's parent included, as it was.
TEST(ProfileNames, UnusableNamesAreRefusedEverywhere) {
  // The length 3 keeps the NUL and the 'b' in the last name; without it the string would end at
  // the NUL and be plain "a". Several of the others lead to existing folders: "." and "x/.." to
  // the data directory itself, ".." to its parent.
  const std::string names[] = {"", ".", "..", "a/b", "../outside", "x/..", "/tmp", std::string("a\0b", 3)};
  for (const std::string& name : names) {
    SCOPED_TRACE("name: " + name);
    DataDir d;
    // Profiles x and a exist so that "x/.." resolves and a name cut short at its NUL would hit a
    // real profile. A refusal therefore can't be mistaken for a folder that isn't there.
    d.profile("x");
    d.profile("a");
    profiles::load_profile(d.base, d.current, "x");
    // Taken once, after all setup, and shared by the four calls, so damage done by one call also
    // fails the checks after the later ones.
    auto before = tree(d.root.path);
    // The lambdas hold d and name by reference; both outlive the array, which ends with each pass
    // of the loop.
    struct Call {
      const char* what;
      std::function<void()> run;
    } calls[] = {
        {"mk_headerless_profile", [&] { profiles::mk_headerless_profile(d.base, name); }},
        {"mk_profile", [&] { profiles::mk_profile(d.base, name); }},
        {"load_profile", [&] { profiles::load_profile(d.base, d.current, name); }},
        {"delete_profile", [&] { profiles::delete_profile(d.base, name, true); }},
    };
    for (const Call& call : calls) {
      SCOPED_TRACE(call.what);
      // New for each call, so every operation has to print its own warning.
      Console console;
      call.run();
      EXPECT_EQ(console.out.str(), "");
      // Searches for the prefix alone, which leaves the wording of the refusal open.
      EXPECT_NE(console.err.str().find(warn_prefix), std::string::npos);
      EXPECT_EQ(tree(d.root.path), before);
    }
  }
}

TEST(DeleteProfile, HiddenNamesAreRefused) {
  for (const std::string name : {".store", ".current", ".hidden"}) {
    SCOPED_TRACE(name);
    DataDir d;
    // Makes .hidden a real folder, so the refusal rests on its name and not on its absence.
    d.profile(".hidden");
    d.profile("x");
    // Gives .current a header; without it a "cannot open" warning would come before the expected
    // one.
    profiles::load_profile(d.base, d.current, "x");
    auto before = tree(d.root.path);
    Console console;
    profiles::delete_profile(d.base, name, true);
    EXPECT_EQ(console.err.str(), warning("cannot erase hidden directories"));
    EXPECT_EQ(console.out.str(), "");
    EXPECT_EQ(tree(d.root.path), before);
  }
}

TEST(DeleteProfile, ActiveProfileIsRefused) {
  DataDir d;
  d.profile("p");
  profiles::load_profile(d.base, d.current, "p");
  auto before = tree(d.root.path);
  Console console;
  profiles::delete_profile(d.base, "p", true);
  EXPECT_EQ(console.err.str(), warning("cannot erase active profile"));
  EXPECT_EQ(tree(d.root.path), before);
}

// No profile is loaded, so there is no header to tell which one is active, and the delete goes
// ahead. The report flag governs the "Erased" line but not the warning about the header.
TEST(DeleteProfile, MissingCurrentHeaderAlwaysWarnsThenErases) {
  for (bool report : {true, false}) {
    SCOPED_TRACE(report);
    DataDir d;
    d.profile("p");
    d.profile("q");
    Console console;
    profiles::delete_profile(d.base, "p", report);
    EXPECT_EQ(console.err.str(), warning("cannot open " + d.current + "/profile"));
    EXPECT_EQ(console.out.str(), report ? "Erased profile p\n" : "");
    EXPECT_FALSE(exists(d.base + "/p"));
    EXPECT_TRUE(exists(d.base + "/q/mods/m.zip"));
  }
}

// The current header is read first, so its warning comes before every refusal.
TEST(DeleteProfile, CannotOpenComesBeforeTheRefusals) {
  DataDir d;
  d.profile("p");
  std::string cannot_open = warning("cannot open " + d.current + "/profile");
  auto before = tree(d.root.path);
  Console console;
  // No .hidden folder exists in this test, yet the answer is the hidden refusal and not "profile
  // not found": the name is judged before the folder is looked for.
  profiles::delete_profile(d.base, ".hidden", true);
  profiles::delete_profile(d.base, "a/b", false);
  profiles::delete_profile(d.base, "nope", true);
  // Five warnings from three calls: two for ".hidden", one for "a/b", whose own refusal is silent
  // because report is false, and two for "nope".
  EXPECT_EQ(console.err.str(), cannot_open + warning("cannot erase hidden directories") + cannot_open +
                                   cannot_open + warning("profile not found"));
  EXPECT_EQ(tree(d.root.path), before);
}

// Covers a link deep inside a profile and a profile folder that is itself a link. In both cases
// the link goes and its target stays.
TEST(DeleteProfile, LinksInsideAndALinkedFolderGoAsLinks) {
  DataDir d;
  d.profile("p");
  make_link(d.root / "outside/mods", d.base + "/p/mods/linked");
  make_link(d.root / "outside", d.base + "/viaLink");
  // The active name "p2" begins with the name being deleted, so p is erased only if whole names
  // are compared.
  write_file(d.current + "/profile", "name=\"p2\"");
  auto outside = tree(d.root / "outside");
  Console console;
  profiles::delete_profile(d.base, "p", true);
  profiles::delete_profile(d.base, "viaLink", true);
  EXPECT_EQ(console.out.str(), "Erased profile p\nErased profile viaLink\n");
  EXPECT_FALSE(exists(d.base + "/p"));
  EXPECT_FALSE(exists(d.base + "/viaLink"));
  // profile() adds nothing the outside folder lacks: it has both mods and a header already.
  EXPECT_EQ(tree(d.root / "outside"), outside);
}

TEST(DeleteProfile, MissingProfileWarnsOnlyWithReport) {
  DataDir d;
  // An empty header is enough to avoid the "cannot open" warning, and it names no active profile.
  write_file(d.current + "/profile", "");
  {
    Console console;
    profiles::delete_profile(d.base, "nope", true);
    EXPECT_EQ(console.err.str(), warning("profile not found"));
  }
  {
    Console console;
    profiles::delete_profile(d.base, "nope", false);
    // With report false the refusal of a hidden name is silent as well.
    profiles::delete_profile(d.base, ".store", false);
    EXPECT_EQ(console.err.str(), "");
  }
}

TEST(LoadProfile, LinksEntriesWithAbsoluteTargets) {
  DataDir d;
  d.profile("p");
  // The stale file and the nested folder show that .current is emptied, subfolders included, when
  // the links are made.
  write_file(d.current + "/stale", "x");
  fs::create_directories(d.current + "/olddir/sub");
  Console console;
  profiles::load_profile(d.base, d.current, "p");
  EXPECT_EQ(console.err.str(), "");
  for (const std::string entry : {"profile", "configs", "mods"}) {
    SCOPED_TRACE(entry);
    // An assertion that ends the test, because read_symlink on the next line throws if the entry
    // is no link.
    ASSERT_TRUE(fs::is_symlink(d.current + "/" + entry));
    // Compares the text stored in the link, so a relative target that happens to resolve correctly
    // still fails.
    EXPECT_EQ(fs::read_symlink(d.current + "/" + entry).string(), d.base + "/p/" + entry);
  }
  EXPECT_FALSE(exists(d.current + "/stale"));
  EXPECT_FALSE(exists(d.current + "/olddir"));
  EXPECT_EQ(read_file(d.current + "/mods/m.zip"), "zip bytes");
}

TEST(LoadProfile, RelativeDataDirectoryStillGivesAbsoluteLinks) {
  DataDir d;
  d.profile("p");
  // The working directory belongs to the whole process, so it is saved here and restored before
  // the checks; later tests would otherwise run from a folder that is gone.
  std::string old_cwd = fs::current_path().string();
  ASSERT_EQ(chdir(d.root.path.c_str()), 0);
  {
    Console console;
    profiles::load_profile("data", "data/.current", "p");
  }
  ASSERT_EQ(chdir(old_cwd.c_str()), 0);
  for (const std::string entry : {"profile", "configs", "mods"}) {
    SCOPED_TRACE(entry);
    std::string target = fs::read_symlink(d.current + "/" + entry).string();
    // The expected path starts from the canonical root, since the working directory is reported
    // with links resolved and the temporary directory may itself be reached through one.
    EXPECT_EQ(target, fs::canonical(d.root.path).string() + "/data/p/" + entry);
  }
  // Reached from another working directory, the links still lead to the profile.
  EXPECT_EQ(read_file(d.current + "/configs/c.json"), "{}");
  EXPECT_EQ(read_file(d.current + "/profile"), "name=\"p\"");
}

// Relinking from one profile to another, or from a temporary profile, replaces only the
// entries of .current: the links go as links and the formerly linked profile keeps everything.
TEST(LoadProfile, FromLinkedOrTemporaryStateRelinks) {
  for (bool from_temporary : {false, true}) {
    SCOPED_TRACE(from_temporary ? "temporary" : "linked");
    DataDir d;
    d.profile("p");
    d.profile("q");
    auto p_before = tree(d.base + "/p");
    Console console;
    profiles::load_profile(d.base, d.current, "p");
    if (from_temporary) {
      // Swaps the links to p for real folders, so the second pass clears a copied file where the
      // first clears links. Following those links would empty p.
      profiles::load_empty_profile(d.base);
      write_file(d.current + "/mods/copied.zip", "copy");
    }
    profiles::load_profile(d.base, d.current, "q");
    EXPECT_EQ(console.err.str(), "");
    EXPECT_EQ(tree(d.base + "/p"), p_before);
    // The whole listing is compared, so copied.zip or a leftover link to p would show. A link
    // appears as "name -> target" and is not entered.
    EXPECT_EQ(tree(d.current),
              (std::vector<std::string>{"configs -> " + d.base + "/q/configs", "mods -> " + d.base + "/q/mods",
                                        "profile -> " + d.base + "/q/profile"}));
  }
}

// No link is made for an entry that the profile lacks.
TEST(LoadProfile, ProfileWithoutConfigsLinksOnlyProfileAndMods) {
  DataDir d;
  d.profile("p", false);
  Console console;
  profiles::load_profile(d.base, d.current, "p");
  EXPECT_TRUE(fs::is_symlink(d.current + "/profile"));
  EXPECT_TRUE(fs::is_symlink(d.current + "/mods"));
  EXPECT_FALSE(exists(d.current + "/configs"));
}

// The profile has to be looked up before .current is cleared; the other way round, a mistyped name
// would lose the loaded links.
TEST(LoadProfile, MissingProfileLeavesCurrentAsItWas) {
  DataDir d;
  d.profile("p");
  profiles::load_profile(d.base, d.current, "p");
  auto before = tree(d.root.path);
  Console console;
  profiles::load_profile(d.base, d.current, "nope");
  EXPECT_EQ(console.err.str(), warning("profile not found"));
  EXPECT_EQ(tree(d.root.path), before);
}

// Source and destination are the same folder here: clearing .current also removes the entries that
// would have been linked, so nothing remains.
TEST(LoadProfile, CurrentItselfEmptiesCurrent) {
  DataDir d;
  write_file(d.current + "/profile", "");
  fs::create_directories(d.current + "/mods");
  Console console;
  profiles::load_profile(d.base, d.current, ".current");
  EXPECT_TRUE(fs::is_empty(d.current));
}

TEST(LoadEmptyProfile, AfterLoadProfileLeavesTheLinkedProfileUntouched) {
  DataDir d;
  d.profile("p");
  profiles::load_profile(d.base, d.current, "p");
  auto profile_before = tree(d.base + "/p");
  Console console;
  profiles::load_empty_profile(d.base);
  EXPECT_EQ(tree(d.base + "/p"), profile_before);
  // In these listings a folder ends in "/" and a file shows its content after " = ", so this also
  // proves that configs and mods are real, empty folders and no longer links.
  EXPECT_EQ(tree(d.current), (std::vector<std::string>{"configs/", "mods/", "profile = name=\".current\""}));
}

TEST(LoadEmptyProfile, EmptiesATemporaryProfile) {
  DataDir d;
  fs::create_directories(d.current + "/mods");
  fs::create_directories(d.current + "/configs/sub");
  write_file(d.current + "/mods/a.zip", "a");
  // The old header lists a mod, so the check below fails unless the header is written anew.
  write_file(d.current + "/profile", "name=\".current\"\n[mods]\na=1.0\n");
  // A link among real files: emptying mods has to remove the link without descending into the
  // outside folder.
  make_link(d.root / "outside", d.current + "/mods/outside");
  Console console;
  profiles::load_empty_profile(d.base);
  EXPECT_EQ(tree(d.current), (std::vector<std::string>{"configs/", "mods/", "profile = name=\".current\""}));
  EXPECT_TRUE(exists(d.root / "outside/profile"));
}

// Starts from an empty .current, so both folders must be created and not just emptied.
TEST(LoadEmptyProfile, FreshCurrentGetsBothFolders) {
  DataDir d;
  Console console;
  profiles::load_empty_profile(d.base);
  EXPECT_EQ(tree(d.current), (std::vector<std::string>{"configs/", "mods/", "profile = name=\".current\""}));
}

}  // namespace
