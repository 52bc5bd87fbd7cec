// End-to-end runs of add-mods and add-profiles in a fresh data home.

#include <gtest/gtest.h>

#include <filesystem>

#include "headers.hpp"
#include "support/support.hpp"

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::testing;

namespace {

// Both usage texts are expected on standard output, and expect_run adds the closing reset
// sequence, so they must not contain it. The space before the last newline is part of the compared
// text.
const std::string add_mods_usage =
    "Usage: corvane add-mods [-p=\"PROFILE...\"] [-m=\"MODID[:VERSION]...\"]\n"
    "       [-f=\"FILENAME...\"] [OPTION...]\n"
    "Install local mods \n";
const std::string add_profiles_usage =
    "Usage: corvane add-profiles [-p=\"FILENAME...\"] [OPTION...]\n"
    "Install local profiles \n";

// A fresh temporary home for one test, holding the data directory, an input folder next to it and
// helpers that lay out profiles and stored archives by hand. Tests with a table of cases build one
// Home per case, so nothing placed by one case can be found by the next.
struct Home {
  TempDir home;
  // Members are initialised in the order they are declared, so home has to stay before base, and
  // base before store.
  std::string base = home / "corvane";
  std::string store = base + "/.store";
  Home() {
    // Input files live in "in", a sibling of the data directory. Some tests also use this folder
    // as the place that a mod id such as ../../in would reach if it were joined to the store path.
    fs::create_directories(home / "in");
    run({"list-profiles"});  // any run makes the data directory
    // A constructor cannot use the ASSERT macros, which return from the function, so a missing
    // store is only recorded here and the test goes on.
    EXPECT_TRUE(fs::is_directory(store));
  }
  // Runs the program on this home and hands over input as its standard input. With the default
  // empty input, a command that asks a question gets no answer.
  RunResult run(const std::vector<std::string>& args, const std::string& input = "") {
    return run_corvane(args, input, home.path);
  }
  // A profile folder with an empty header.
  void profile(const std::string& name) {
    // Creating the mods folder also creates the profile folder above it, which the header file
    // written next needs.
    fs::create_directories(base + "/" + name + "/mods");
    write_file(base + "/" + name + "/profile", "");
  }
  // An archive file outside the data directory.
  std::string archive(const std::string& file, const std::string& json) {
    // The json becomes the archive's mod information and is taken as given, so callers can leave
    // out the modid or the version to get an archive that is refused.
    std::string path = home / ("in/" + file);
    write_mod_zip(path, json);
    return path;
  }
  // A stored archive of MODID at the version given in display form and its path-friendly name.
  std::string stored(const std::string& modid, const std::string& version, const std::string& pfv) {
    // The caller gives both spellings and nothing here converts one into the other: "1.0.0" goes
    // into the archive and "1-0-0" names the file. A pair that does not match would put the
    // archive where the program does not expect that version. The returned path lets tests compare
    // bytes.
    fs::create_directories(store + "/" + modid);
    std::string path = store + "/" + modid + "/" + pfv + ".zip";
    write_mod_zip(path, modinfo_json(modid, version));
    return path;
  }
  // A profile's file is named by the mod id alone, without a version, so a profile has room for
  // one archive per mod. Several tests below rest on this.
  std::string mod_file(const std::string& name, const std::string& modid) {
    return base + "/" + name + "/mods/" + modid + ".zip";
  }
  // Gives the raw text, for tests that care about every byte, while read_header goes through the
  // program's own parser, for tests that only ask whether mods are listed.
  std::string header(const std::string& name) { return read_file(base + "/" + name + "/profile"); }
  headers::ProfileHeader read_header(const std::string& name) {
    return headers::read(base + "/" + name + "/profile", true);
  }
};

// Compares both streams in full and requires status 0. The reset sequence is expected at the end
// of standard output even when the command prints nothing else, so callers pass out without it.
// Runs that are meant to fail, or whose text is only partly known, check the RunResult themselves.
void expect_run(const RunResult& r, const std::string& out, const std::string& err) {
  EXPECT_EQ(r.out, out + reset);
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(r.status, 0);
}

// --- add-mods with mod identities: the road of one request ---

TEST(AddModsIdentity, StoredVersionIsCopiedAndEntered) {
  Home h;
  h.profile("p");
  std::string stored = h.stored("m", "1.0.0", "1-0-0");
  // The newer version is there to be passed over: were the request's version ignored, the copy and
  // the entry would both show 2.0.0.
  h.stored("m", "2.0.0", "2-0-0");
  expect_run(h.run({"add-mods", "--profile=p", "--mod=m:1.0.0"}), "Added 1/1 mods to p\n", "");
  EXPECT_EQ(read_file(h.mod_file("p", "m")), read_file(stored));
  EXPECT_EQ(h.header("p"), "[mods]\nm=1.0.0\n");
}

// Asks for 1.2 while 1.0.0 and 1.5.0 are stored. The question ends without a newline, so the
// result line follows it directly in the expected text. With --yes the question is replaced by
// "Using latest..." and the run has to finish on empty input.
TEST(AddModsIdentity, VersionNotStoredAsksForTheLatest) {
  const std::string failed = "Failed to locate given version of m\n";
  struct Case {
    std::string name;
    std::vector<std::string> extra;
    std::string input, out;
    bool placed;
  } cases[] = {
      {"answered y", {}, "y\n", failed + "Use latest instead? [y/N] Added 1/1 mods to p\n", true},
      {"answered n", {}, "n\n", failed + "Use latest instead? [y/N] Added 0/1 mods to p\n", false},
      {"--yes", {"--yes"}, "", failed + "Using latest...\nAdded 1/1 mods to p\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home h;
    h.profile("p");
    h.stored("m", "1.0.0", "1-0-0");
    std::string newest = h.stored("m", "1.5.0", "1-5-0");
    std::vector<std::string> args = {"add-mods", "--profile=p", "--mod=m:1.2"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    // Status 0 and an empty error stream are expected for the refused case too: answering n is a
    // normal outcome that merely counts as 0 of 1.
    expect_run(h.run(args, c.input), c.out, "");
    if (c.placed) {
      EXPECT_EQ(read_file(h.mod_file("p", "m")), read_file(newest));
      // The header names the version placed, not the one asked for.
      EXPECT_EQ(h.header("p"), "[mods]\nm=1.5.0\n");
    } else {
      // Refusing must leave neither half behind, since a file without an entry or an entry without
      // a file would put the profile and its header at odds.
      EXPECT_FALSE(exists(h.mod_file("p", "m")));
      EXPECT_TRUE(h.read_header("p").mods.empty());
    }
  }
}

// The request names no version, so the header's 1.10.0 can only come from the archive chosen. It
// is entered in display form with dots, although the stored file is called 1-10-0.zip.
TEST(AddModsIdentity, WithoutVersionTakesTheNewestAndEntersIt) {
  Home h;
  h.profile("p");
  h.stored("m", "1.0.0", "1-0-0");
  std::string newest = h.stored("m", "1.10.0", "1-10-0");
  expect_run(h.run({"add-mods", "--profile=p", "--mod=m"}), "Added 1/1 mods to p\n", "");
  EXPECT_EQ(read_file(h.mod_file("p", "m")), read_file(newest));
  EXPECT_EQ(h.header("p"), "[mods]\nm=1.10.0\n");
}

// A mod without any stored archive leads to no question, unlike a mod whose given version is
// missing: there is no latest to offer, and the run just counts 0 of 1.
TEST(AddModsIdentity, NotStoredAtAllGetsNoEntry) {
  Home h;
  h.profile("p");
  expect_run(h.run({"add-mods", "--profile=p", "--mod=ghost"}), "Added 0/1 mods to p\n", "");
  EXPECT_TRUE(h.read_header("p").mods.empty());
  EXPECT_TRUE(fs::is_empty(h.base + "/p/mods"));
}

TEST(AddModsIdentity, ProfileFileThereAlreadyIsKeptAndNotCounted) {
  Home h;
  h.profile("p");
  h.stored("m", "2.0.0", "2-0-0");
  // This text is not a zip archive, so any replacement would show at once. The store offers 2.0.0,
  // yet both the file and the entry 1.0.0 must survive.
  write_file(h.mod_file("p", "m"), "own archive");
  write_file(h.base + "/p/profile", "[mods]\nm=1.0.0\n");
  expect_run(h.run({"add-mods", "--profile=p", "--mod=m"}), "Added 0/1 mods to p\n", "");
  EXPECT_EQ(read_file(h.mod_file("p", "m")), "own archive");
  EXPECT_EQ(h.header("p"), "[mods]\nm=1.0.0\n");
}

// Profiles are handled in the order given, here q before p, and the question is put again for
// each. The first answer, y, therefore belongs to q and the second, n, to p; one answer reused for
// both would place the file in p as well.
TEST(AddModsIdentity, SeveralProfilesInOrderEachAsked) {
  Home h;
  h.profile("p");
  h.profile("q");
  h.stored("m", "1.0.0", "1-0-0");
  const std::string ask = "Failed to locate given version of m\nUse latest instead? [y/N] ";
  expect_run(h.run({"add-mods", "--profile=q p", "--mod=m:3"}, "y\nn\n"),
             ask + "Added 1/1 mods to q\n" + ask + "Added 0/1 mods to p\n", "");
  EXPECT_TRUE(exists(h.mod_file("q", "m")));
  EXPECT_FALSE(exists(h.mod_file("p", "m")));
}

// Without --profile the command works on .current. The test does not create that profile itself,
// so the program must have made it before the copy.
TEST(AddModsIdentity, DefaultsToCurrent) {
  Home h;
  std::string stored = h.stored("m", "1.0.0", "1-0-0");
  expect_run(h.run({"add-mods", "--mod=m"}), "Added 1/1 mods to .current\n", "");
  EXPECT_EQ(read_file(h.base + "/.current/mods/m.zip"), read_file(stored));
  EXPECT_EQ(h.header(".current"), "[mods]\nm=1.0.0\n");
}

// --- add-mods with files ---

TEST(AddModsFile, ImportsIntoStoreAndProfileWithEntry) {
  Home h;
  h.profile("p");
  std::string file = h.archive("some.zip", modinfo_json("mymod", "1.2.3-rc.2"));
  expect_run(h.run({"add-mods", "--profile=p", "--file=" + file}), "", "");
  EXPECT_EQ(read_file(h.store + "/mymod/1-2-3-rc-2.zip"), read_file(file));
  EXPECT_EQ(read_file(h.mod_file("p", "mymod")), read_file(file));
  EXPECT_EQ(h.header("p"), "[mods]\nmymod=1.2.3-rc.2\n");
}

TEST(AddModsFile, EntryOnlyForTheArchivePlacedNow) {
  // Stored already, profile without it: the stored archive is copied and entered.
  {
    Home h;
    h.profile("p");
    std::string stored = h.stored("a", "1.0.0", "1-0-0");
    std::string stored_bytes = read_file(stored);
    // Same mod id and version as the stored archive, but the extra name makes the bytes differ.
    // That is how the checks below can tell that the stored archive was kept and was the one
    // copied into the profile, not the file given.
    std::string file = h.archive("a.zip", "{\"modid\": \"a\", \"version\": \"1.0.0\", \"name\": \"other\"}");
    expect_run(h.run({"add-mods", "--profile=p", "--file=" + file}), "", "");
    EXPECT_EQ(read_file(stored), stored_bytes);
    EXPECT_EQ(read_file(h.mod_file("p", "a")), stored_bytes);
    EXPECT_EQ(h.header("p"), "[mods]\na=1.0.0\n");
  }
  // The profile holds a.zip already: it keeps its file, the version given is not entered and
  // the header gets the version of the archive the profile holds.
  {
    Home h;
    h.profile("p");
    write_mod_zip(h.mod_file("p", "a"), modinfo_json("a", "1.5.0"));
    std::string own = read_file(h.mod_file("p", "a"));
    std::string file = h.archive("a.zip", modinfo_json("a", "2.0.0"));
    // The import into the store still succeeds, so the store gains 2.0.0. The profile already has
    // its a.zip, so the file counts as one missed entry, even though the header gains a line for
    // the 1.5.0 found there.
    expect_run(h.run({"add-mods", "--profile=p", "--file=" + file}), "", warning("missed 1 entries"));
    EXPECT_EQ(read_file(h.store + "/a/2-0-0.zip"), read_file(file));
    EXPECT_EQ(read_file(h.mod_file("p", "a")), own);
    EXPECT_EQ(h.header("p"), "[mods]\na=1.5.0\n");
  }
}

// The second mention finds the archive in both store and profile, places nothing and is counted as
// missed. The tree listing proves that the store holds exactly one folder with one file, without a
// second copy or a leftover.
TEST(AddModsFile, SameFileTwiceMissesOneEntry) {
  Home h;
  h.profile("p");
  std::string file = h.archive("a.zip", modinfo_json("a", "1.0.0"));
  expect_run(h.run({"add-mods", "--profile=p", "--file=" + file + " " + file}), "", warning("missed 1 entries"));
  EXPECT_EQ(h.header("p"), "[mods]\na=1.0.0\n");
  EXPECT_EQ(tree(h.store), (std::vector<std::string>{"a/", "a/1-0-0.zip = " + read_file(file)}));
}

// The store keeps versions side by side, but the profile has a single a.zip. The first file listed
// wins it, so 1.0.0 is placed and entered, and 2.0.0 reaches only the store and counts as missed.
TEST(AddModsFile, TwoVersionsOfOneModInOneCall) {
  Home h;
  h.profile("p");
  std::string first = h.archive("a1.zip", modinfo_json("a", "1.0.0"));
  std::string second = h.archive("a2.zip", modinfo_json("a", "2.0.0"));
  expect_run(h.run({"add-mods", "--profile=p", "--file=" + first + " " + second}), "", warning("missed 1 entries"));
  EXPECT_EQ(read_file(h.store + "/a/1-0-0.zip"), read_file(first));
  EXPECT_EQ(read_file(h.store + "/a/2-0-0.zip"), read_file(second));
  EXPECT_EQ(read_file(h.mod_file("p", "a")), read_file(first));
  EXPECT_EQ(h.header("p"), "[mods]\na=1.0.0\n");
}

// A refused file leaves the whole home unchanged and adds one to the missed count. A missing field
// gets a warning of its own before the count, while a mod id that is not a plain name gets the
// count alone. Joined to the store path, ../../in would lead to the existing input folder.
TEST(AddModsFile, RefusedArchivesImportNothing) {
  struct Case {
    std::string name, json, err;
  } cases[] = {
      {"no modid", "{\"version\": \"1.0.0\"}", warning("missing modid")},
      {"no version", "{\"modid\": \"m\"}", warning("missing version")},
      {"modid ..", modinfo_json("..", "1.0.0"), ""},
      {"modid with /", modinfo_json("../../in", "1.0.0"), ""},
      {"modid .", modinfo_json(".", "1.0.0"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home h;
    h.profile("p");
    std::string file = h.archive("bad.zip", c.json);
    // Taken after the archive is written, so that the input file itself does not count as a
    // change.
    auto before = tree(h.home.path);
    expect_run(h.run({"add-mods", "--profile=p", "--file=" + file}), "", c.err + warning("missed 1 entries"));
    EXPECT_EQ(tree(h.home.path), before);
  }
}

// The command line names the mod before the file, yet the file is handled first. Were it the other
// way round, the stored 1.0.0 would take the place in p and the file would be the one missed.
TEST(AddModsFile, FilesComeBeforeModIdentities) {
  Home h;
  h.profile("p");
  h.stored("x", "1.0.0", "1-0-0");
  std::string file = h.archive("x2.zip", modinfo_json("x", "2.0.0"));
  // The file's archive is placed first, so the identity finds the profile holding x already.
  expect_run(h.run({"add-mods", "--profile=p", "--mod=x", "--file=" + file}), "Added 0/1 mods to p\n", "");
  EXPECT_EQ(read_file(h.mod_file("p", "x")), read_file(file));
  EXPECT_EQ(h.header("p"), "[mods]\nx=2.0.0\n");
}

TEST(AddModsFile, SeveralProfilesInOrder) {
  Home h;
  h.profile("p");
  h.profile("q");
  std::string file = h.archive("a.zip", modinfo_json("a", "1.0.0"));
  // The second profile is served from the archive that the first one already brought into the
  // store. That does not count as missed, because the file still gives q a new archive and a new
  // entry.
  expect_run(h.run({"add-mods", "--profile=p q", "--file=" + file}), "", "");
  EXPECT_EQ(h.header("p"), "[mods]\na=1.0.0\n");
  EXPECT_EQ(h.header("q"), "[mods]\na=1.0.0\n");
  EXPECT_EQ(read_file(h.mod_file("q", "a")), read_file(file));
}

// --- a rerun repairs what an ended run left unlisted ---

TEST(AddModsRepair, RerunEntersTheArchiveAnEarlierRunLeftUnlisted) {
  struct Case {
    std::string name;
    std::string header;  // before the first run
    bool by_file;        // the first run names the archive, else the mod id
    bool damaged_next;   // the first run also gives a damaged archive after the good one
    std::string mended;  // the header as the user mends it between the runs ("": left as it is)
    bool again_by_file;  // the rerun names the archive, else the mod id
    std::string after;   // the header after the rerun
  } cases[] = {
      {"damaged archive later in the list", "", true, true, "", true, "[mods]\ngood=1.0.0\n"},
      {"damaged archive, rerun by mod", "", true, true, "", false, "[mods]\ngood=1.0.0\n"},
      {"header with a syntax error, by file", "name=\"x\n", true, false, "name=x\n", true,
       "name=x\n[mods]\ngood=1.0.0\n"},
      {"header with a syntax error, by mod", "name=\"x\n", false, false, "name=x\n", false,
       "name=x\n[mods]\ngood=1.0.0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home h;
    h.profile("p");
    write_file(h.base + "/p/profile", c.header);
    std::string good = h.archive("good.zip", modinfo_json("good", "1.0.0"));
    std::string damaged = h.home / "in/damaged.zip";
    write_file(damaged, "this is no zip archive");
    // The archive is stored beforehand so that a run by mod id finds it. A run by file then also
    // copies the stored one.
    std::string stored = h.stored("good", "1.0.0", "1-0-0");
    std::vector<std::string> first = {"add-mods", "--profile=p"};
    // The damaged archive comes after the good one on purpose: the good one must already be in the
    // profile when the run stops. The conditional is in brackets because + binds more tightly than
    // ?:.
    first.push_back(c.by_file ? "--file=" + good + (c.damaged_next ? " " + damaged : "") : "--mod=good");
    RunResult r = h.run(first);
    // A damaged archive makes the run fail with status 1, whereas a header that cannot be parsed
    // leaves the status at 0.
    EXPECT_EQ(r.status, c.damaged_next ? 1 : 0) << r.err;
    if (c.damaged_next) {
      EXPECT_NE(r.err.find(damaged), std::string::npos) << r.err;
    }
    // The archive is in the profile, the header does not list it.
    EXPECT_EQ(read_file(h.mod_file("p", "good")), read_file(stored));
    // The faulty header must stay byte for byte as the user wrote it, since rewriting it from a
    // failed parse could lose what it held.
    EXPECT_EQ(h.header("p"), c.header);

    if (!c.mended.empty()) write_file(h.base + "/p/profile", c.mended);
    std::vector<std::string> again = {"add-mods", "--profile=p", c.again_by_file ? "--file=" + good : "--mod=good"};
    r = h.run(again);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(h.header("p"), c.after);
    // The counts stay those of the archives placed by this run: none.
    if (c.again_by_file) {
      EXPECT_EQ(r.err, warning("missed 1 entries"));
    } else {
      EXPECT_EQ(r.out, "Added 0/1 mods to p\n" + reset);
    }
  }
}

// A header with a NUL byte in it is not rewritten, though the archives are still placed. The two
// ways of counting part here: the identity counts as added because its archive was copied, while
// the file counts as missed because no entry could be made.
TEST(AddModsHeader, HeaderWithANulByteIsLeftAsItIs) {
  Home h;
  h.profile("p");
  const std::string header("name=p\n[mods]\na=1.0.0\n\0b=1.0.0\n", 31);
  write_file(h.base + "/p/profile", header);
  h.stored("m", "1.0.0", "1-0-0");
  std::string file = h.archive("f.zip", modinfo_json("f", "1.0.0"));
  expect_run(h.run({"add-mods", "--profile=p", "--mod=m", "--file=" + file}), "Added 1/1 mods to p\n",
             warning("missed 1 entries"));
  EXPECT_EQ(h.header("p"), header);
  EXPECT_TRUE(exists(h.mod_file("p", "m")));
  EXPECT_TRUE(exists(h.mod_file("p", "f")));
}

// --- add-mods with nothing to do ---

TEST(AddModsUsage, OnlyUnknownProfiles) {
  Home h;
  h.stored("m", "1.0.0", "1-0-0");
  expect_run(h.run({"add-mods", "--profile=x .. a/b", "--mod=m"}), add_mods_usage,
             warning("profile not found") + warning("profile not found") + warning("profile not found"));
}

// The profile starts as an empty folder without header or mods. It is completed before the command
// notices that neither mods nor files were given, so the usage text does not mean that nothing was
// written.
TEST(AddModsUsage, NothingGivenStillMakesTheProfileComplete) {
  Home h;
  fs::create_directories(h.base + "/bare");
  expect_run(h.run({"add-mods", "--profile=bare"}), add_mods_usage, "");
  EXPECT_TRUE(fs::is_directory(h.base + "/bare/mods"));
  EXPECT_EQ(h.header("bare"), "");
}

// --- add-profiles ---

TEST(AddProfiles, HeaderBecomesANewProfile) {
  Home h;
  std::string file = h.home / "in/new.profile";
  write_file(file, "# mine\nname=\"fresh\"\n[mods]\nm=1.0\n");
  expect_run(h.run({"add-profiles", "--file=" + file}), "", "");
  EXPECT_EQ(h.header("fresh"), read_file(file));
  EXPECT_TRUE(fs::is_directory(h.base + "/fresh/configs"));
  EXPECT_TRUE(fs::is_empty(h.base + "/fresh/mods"));
}

// The new header replaces the old one as a whole and is not merged with it: the entry for m goes,
// while the file m.zip stays. Afterwards header and folder can disagree, and the command accepts
// that.
TEST(AddProfiles, ExistingProfileGetsTheHeaderAndKeepsItsMods) {
  Home h;
  h.profile("p");
  write_file(h.mod_file("p", "m"), "archive");
  write_file(h.base + "/p/profile", "name=p\n[mods]\nm=1.0\n");
  std::string file = h.home / "in/p.profile";
  write_file(file, "name=p\n[mods]\nother=2.0\n");
  expect_run(h.run({"add-profiles", "--file=" + file}), "", "");
  EXPECT_EQ(h.header("p"), "name=p\n[mods]\nother=2.0\n");
  EXPECT_EQ(read_file(h.mod_file("p", "m")), "archive");
}

// The name field decides whether a file is usable. It must be present, must not start with a dot
// and must be a single path component; a file that fails this is skipped without a word. As no
// file is left, the usage text appears.
TEST(AddProfiles, UnusableFilesArePassedOver) {
  struct Case {
    std::string name, contents;
  } cases[] = {
      {"empty", ""},
      {"no name", "[mods]\nm=1.0\n"},
      {"hidden", "name=.hidden\n"},
      {"reserved", "name=.store\n"},
      {"dotdot", "name=\"..\"\n"},
      {"slash", "name=\"../escape\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home h;
    std::string file = h.home / "in/h.profile";
    write_file(file, c.contents);
    auto before = tree(h.home.path);
    expect_run(h.run({"add-profiles", "--file=" + file}), add_profiles_usage, "");
    EXPECT_EQ(tree(h.home.path), before);
  }
}

TEST(AddProfiles, SyntaxErrorAndMissingFiles) {
  Home h;
  std::string bad = h.home / "in/bad.profile";
  write_file(bad, "name=\"abc\n[mods]\na=1.0\n");
  std::string missing = h.home / "in/none.profile";
  auto before = tree(h.home.path);
  // Three unusable paths of different kinds: a file that does not exist, a header with an unclosed
  // quote and a directory. None of them may fail the run or write to the error stream.
  RunResult r = h.run({"add-profiles", "--file=" + missing + " " + bad + " " + h.home.path});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The syntax error is printed as one line of its own, naming the file; then the usage text.
  ASSERT_GT(r.out.size(), add_profiles_usage.size());
  EXPECT_EQ(r.out.substr(0, bad.size()), bad);
  EXPECT_EQ(r.out.substr(r.out.size() - add_profiles_usage.size() - reset.size()), add_profiles_usage + reset);
  EXPECT_EQ(tree(h.home.path), before);
}

// The header reader keeps the name it read before the error; the header is still invalid.
TEST(AddProfiles, SyntaxErrorAfterAUsableNameInstallsNothing) {
  Home h;
  std::string bad = h.home / "in/bad.profile";
  write_file(bad, "name=good\n[mods]\na=1.0\n=\n");
  auto before = tree(h.home.path);
  expect_run(h.run({"add-profiles", "--file=" + bad}), bad + "(4, 1) Error: invalid token: =\n" + add_profiles_usage,
             "");
  EXPECT_EQ(tree(h.home.path), before);
}

// Source and target are the same file, first by the same path and then through a link, where
// comparing the paths would not reveal it. If the target were emptied before the source had been
// read, the header would be lost.
TEST(AddProfiles, FileThatIsTheHeaderItReplaces) {
  Home h;
  h.profile("p");
  const std::string text = "name=\"p\"\n[mods]\nm=1.0\n";
  write_file(h.base + "/p/profile", text);
  make_link(h.base + "/p/profile", h.home / "in/link.profile");
  expect_run(h.run({"add-profiles", "--file=" + h.base + "/p/profile"}), "", "");
  EXPECT_EQ(h.header("p"), text);
  // The / operator binds more tightly than +, so the path is built first and then appended to the
  // option.
  expect_run(h.run({"add-profiles", "--file=" + h.home / "in/link.profile"}), "", "");
  EXPECT_EQ(h.header("p"), text);
}

// One usable file is enough to avoid the usage text, and the skipped one before it neither stops
// the run nor leaves a message.
TEST(AddProfiles, MixedFilesInstallTheGoodOnes) {
  Home h;
  std::string good = h.home / "in/good.profile";
  std::string hidden = h.home / "in/hidden.profile";
  write_file(good, "name=good\n");
  write_file(hidden, "name=.x\n");
  expect_run(h.run({"add-profiles", "--file=" + hidden + " " + good}), "", "");
  EXPECT_EQ(h.header("good"), "name=good\n");
  EXPECT_FALSE(exists(h.base + "/.x"));
}

// --- names that are not one path component ---

TEST(AddNames, UnusableProfileNamesTouchNothing) {
  // As a path, ./p would reach the profile that exists, so a name must be rejected for its form
  // and not only looked up. The valid archive must not reach the store either, because no profile
  // is left to receive it.
  for (const std::string name : {".", "..", "../..", "a/b", "./p", "/tmp"}) {
    SCOPED_TRACE(name);
    Home h;
    h.profile("p");
    h.stored("m", "1.0.0", "1-0-0");
    std::string file = h.archive("a.zip", modinfo_json("a", "1.0.0"));
    auto before = tree(h.home.path);
    expect_run(h.run({"add-mods", "--profile=" + name, "--mod=m", "--file=" + file}), add_mods_usage,
               warning("profile not found"));
    EXPECT_EQ(tree(h.home.path), before);
  }
}

TEST(AddNames, UnusableModIdsTouchNothing) {
  Home h;
  h.profile("p");
  // A mod folder named like the identities would be found if they were joined as paths.
  h.stored("in", "1.0.0", "1-0-0");
  auto before = tree(h.home.path);
  // Of the four identities only ..:1.0 names a version, so it alone causes the message about a
  // missing version. The others are passed over silently, and all four count in the total.
  const std::string failed = "Failed to locate given version of ..\nUsing latest...\n";
  expect_run(h.run({"add-mods", "--profile=p", "--mod=../../in ..:1.0 . ../.store/in", "--yes"}),
             failed + "Added 0/4 mods to p\n", "");
  EXPECT_EQ(tree(h.home.path), before);
}

}  // namespace
