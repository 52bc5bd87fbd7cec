#include "mods.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "global.hpp"
#include "json.hpp"
#include "support/support.hpp"

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::testing;

namespace {

Version V(const std::string& text) { return *version::extract_version(text); }

// A data directory with a store and one profile folder "p" holding mods and an empty header.
struct Store {
  TempDir root;
  std::string base = root / "data";
  std::string store = base + "/.store";
  std::string prof = base + "/p";
  Store() {
    fs::create_directories(store);
    fs::create_directories(prof + "/mods");
    write_file(prof + "/profile", "");
  }
  // store/MODID/PFV.zip holding a mod archive for that mod and version.
  std::string stored(const std::string& modid, const std::string& version) {
    fs::create_directories(store + "/" + modid);
    std::string path = store + "/" + modid + "/" + version::path_friendly_stringify(V(version)) + ".zip";
    write_mod_zip(path, modinfo_json(modid, version));
    return path;
  }
  std::string header() { return read_file(prof + "/profile"); }
  std::string mod_file(const std::string& modid) { return prof + "/mods/" + modid + ".zip"; }
};

std::vector<std::string> texts(const std::vector<Version>& versions) {
  std::vector<std::string> out;
  for (const Version& v : versions) out.push_back(version::to_string(v));
  return out;
}

// --- import and lookup ---

TEST(StoredVersions, CountedEntriesInDirectoryOrder) {
  Store s;
  std::string dir = s.store + "/m";
  fs::create_directories(dir + "/assets");
  write_file(dir + "/2-0-0.zip", "");
  write_file(dir + "/1-0-0.zip", "");
  write_file(dir + "/1-0-0.jar", "");  // the extension is not looked at
  write_file(dir + "/notes.txt", "");
  write_file(dir + "/modinfo.json", "{}");
  make_link(dir + "/assets", dir + "/3-0-0.zip");  // a link to a folder does not count
  make_link(dir + "/gone", dir + "/0-5-0.zip");    // a dangling link does
  const std::map<std::string, std::string> counted = {
      {"2-0-0.zip", "2.0.0"}, {"1-0-0.zip", "1.0.0"}, {"1-0-0.jar", "1.0.0"}, {"0-5-0.zip", "0.5.0"}};
  std::vector<std::string> expected;
  for (const auto& entry : fs::directory_iterator(dir)) {
    auto it = counted.find(entry.path().filename().string());
    if (it != counted.end()) expected.push_back(it->second);
  }
  Console console;
  EXPECT_EQ(texts(mods::stored_version_list(s.store, "m", true)), expected);
  EXPECT_EQ(version::to_string(*mods::newest_stored_version(s.store, "m", true)), "2.0.0");
  EXPECT_EQ(console.err.str(), "");
}

// Only the last extension is cut off, and only at a "." that is neither the first nor the last
// character; a name without one is parsed whole.
TEST(StoredVersions, LastExtensionRule) {
  struct Case {
    std::string name;
    std::optional<std::string> version;
  } cases[] = {
      {"3-0-0", "3.0.0"},         {"1-0-0.zip", "1.0.0"},   {"1-2-0.jar", "1.2.0"},
      {"1-0-0.zip.part", {}},     {"5-0-0.", {}},           {".4-0-0", {}},
      {"1-5-0..zip", {}},         {"1-0-rc-2.a.zip", {}},   {"2-1-rc-1.zip", "2.1-rc.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store s;
    fs::create_directories(s.store + "/m");
    write_file(s.store + "/m/" + c.name, "");
    std::vector<std::string> expected;
    if (c.version) expected.push_back(*c.version);
    EXPECT_EQ(texts(mods::stored_version_list(s.store, "m", true)), expected);
  }
}

TEST(StoredVersions, SkeletonHasNoVersionsButTheEmptyNewest) {
  Store s;
  fs::create_directories(s.store + "/abc/assets/abc");
  write_file(s.store + "/abc/modinfo.json", "{}");
  EXPECT_TRUE(mods::stored_version_list(s.store, "abc", true).empty());
  std::optional<Version> newest = mods::newest_stored_version(s.store, "abc", true);
  ASSERT_TRUE(newest.has_value());
  EXPECT_TRUE(newest->digits.empty());

  Console console;
  EXPECT_FALSE(mods::add_mod(s.store, s.prof, ModUnion{"abc", std::nullopt, false}, false));
  EXPECT_EQ(console.err.str(), warning("abc (v) not found"));
  EXPECT_TRUE(fs::is_empty(s.prof + "/mods"));
}

TEST(StoredVersions, MissingOrUnusableModFolder) {
  Store s;
  for (const std::string modid : {"nope", "..", ".", "a/b"}) {
    SCOPED_TRACE(modid);
    Console console;
    EXPECT_TRUE(mods::stored_version_list(s.store, modid, true).empty());
    EXPECT_EQ(console.err.str(), warning(modid + " not found"));
    EXPECT_FALSE(mods::newest_stored_version(s.store, modid, false).has_value());
  }
}

TEST(StoredVersions, NewestKeepsTheFirstOfEqualVersions) {
  Store s;
  fs::create_directories(s.store + "/m");
  write_file(s.store + "/m/1-0-0.zip", "");
  write_file(s.store + "/m/-pre-1.zip", "");  // no digits: never chosen
  EXPECT_EQ(version::to_string(*mods::newest_stored_version(s.store, "m", false)), "1.0.0");
}

TEST(FindModVersion, StoredVersionIsTakenSilently) {
  Store s;
  s.stored("m", "1.0.0");
  s.stored("m", "2.0.0");
  Console console;
  EXPECT_EQ(version::to_string(*mods::find_mod_version(s.store, ModUnion{"m", V("1.0.0"), true}, false, false)),
            "1.0.0");
  EXPECT_EQ(version::to_string(*mods::find_mod_version(s.store, ModUnion{"m", std::nullopt, false}, false, false)),
            "2.0.0");
  EXPECT_EQ(console.out.str(), "");
}

TEST(FindModVersion, AnswersToUseLatest) {
  struct Case {
    std::string answer;
    bool latest;
  } cases[] = {{"n\n", false}, {"\n", false}, {"maybe\n", false}, {"no\n", false},
               {"y\n", true},  {"YES\n", true}, {"  Yes \n", true}};
  Store s;
  s.stored("m", "1.2.0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Console console(c.answer);
    // 1.2 is not 1.2.0: the given version is not stored.
    std::optional<Version> found = mods::find_mod_version(s.store, ModUnion{"m", V("1.2"), true}, false, false);
    EXPECT_EQ(console.out.str(), "Failed to locate given version of m\nUse latest instead? [y/N] ");
    ASSERT_EQ(found.has_value(), c.latest);
    if (found) {
      EXPECT_EQ(version::to_string(*found), "1.2.0");
    }
  }
}

TEST(FindModVersion, YesPrintsUsingLatestWithoutAsking) {
  Store s;
  s.stored("m", "1.2.0");
  Console console("");  // nothing to read: a question would end the run
  std::optional<Version> found = mods::find_mod_version(s.store, ModUnion{"m", V("3.0"), true}, false, true);
  EXPECT_EQ(console.out.str(), "Failed to locate given version of m\nUsing latest...\n");
  EXPECT_EQ(version::to_string(*found), "1.2.0");
}

TEST(FindModVersion, MissingModFolder) {
  Store s;
  Console console("y\n");
  EXPECT_FALSE(mods::find_mod_version(s.store, ModUnion{"nope", std::nullopt, false}, false, false));
  EXPECT_EQ(console.out.str(), "");
  EXPECT_FALSE(mods::find_mod_version(s.store, ModUnion{"nope", V("1.0"), true}, false, false));
  EXPECT_EQ(console.out.str(), "Failed to locate given version of nope\nUse latest instead? [y/N] ");
  EXPECT_EQ(console.err.str(), "");
}

TEST(FindModVersion, EndOfInputDuringTheQuestionIsAnError) {
  Store s;
  s.stored("m", "1.0.0");
  Console console("");
  EXPECT_THROW(mods::find_mod_version(s.store, ModUnion{"m", V("2.0"), true}, false, false), Error);
}

TEST(AddModIdentity, ExistingProfileFileStaysAndCountsAsNotAdded) {
  Store s;
  s.stored("m", "1.0.0");
  write_file(s.mod_file("m"), "older archive");
  Console console;
  EXPECT_FALSE(mods::add_mod(s.store, s.prof, ModUnion{"m", std::nullopt, false}, false));
  EXPECT_EQ(read_file(s.mod_file("m")), "older archive");
}

TEST(AddModsIdentities, EntriesNameTheVersionPlaced) {
  Store s;
  std::string a = s.stored("a", "1.0");
  s.stored("b", "0.9.0");
  std::string b = s.stored("b", "2.0.0");
  Console console;
  std::int64_t added = mods::add_mods(
      s.store, s.prof, {ModUnion{"a", V("1.0"), true}, ModUnion{"b", std::nullopt, false}}, true, false);
  EXPECT_EQ(added, 2);
  EXPECT_EQ(read_file(s.mod_file("a")), read_file(a));
  EXPECT_EQ(read_file(s.mod_file("b")), read_file(b));
  // A mod given without a version is entered with the newest stored one, which was copied.
  EXPECT_EQ(s.header(), "[mods]\na=1.0\nb=2.0.0\n");
  EXPECT_EQ(console.err.str(), "");
}

TEST(AddModsIdentities, UseLatestEntersTheNewestNotTheVersionGiven) {
  Store s;
  std::string newest = s.stored("m", "1.5.0");
  Console console("y\n");
  EXPECT_EQ(mods::add_mods(s.store, s.prof, {ModUnion{"m", V("9.9"), true}}, true, false), 1);
  EXPECT_EQ(read_file(s.mod_file("m")), read_file(newest));
  EXPECT_EQ(s.header(), "[mods]\nm=1.5.0\n");
}

TEST(AddModsIdentities, NothingPlacedMeansNoEntry) {
  Store s;
  s.stored("kept", "1.0.0");
  s.stored("declined", "2.0.0");
  // The header lists the archive the profile holds, which is therefore never read.
  write_file(s.mod_file("kept"), "older archive");
  write_file(s.prof + "/profile", "[mods]\nkept=0.1\n");
  Console console("n\nn\n");
  std::int64_t added = mods::add_mods(s.store, s.prof,
                                      {ModUnion{"absent", V("1.0"), true}, ModUnion{"kept", V("1.0.0"), true},
                                       ModUnion{"declined", V("1.0"), true}},
                                      true, false);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(s.header(), "[mods]\nkept=0.1\n");
  EXPECT_EQ(console.err.str(),
            warning("failed to add absent") + warning("failed to add kept") + warning("failed to add declined"));
  EXPECT_FALSE(exists(s.mod_file("absent")));
  EXPECT_FALSE(exists(s.mod_file("declined")));
  EXPECT_EQ(read_file(s.mod_file("kept")), "older archive");
}

TEST(AddModsIdentities, AlreadyListedModIsCopiedButCountsAMissedEntry) {
  Store s;
  s.stored("m", "2.0.0");
  write_file(s.prof + "/profile", "[mods]\nm=1.0.0\n");
  Console console;
  EXPECT_EQ(mods::add_mods(s.store, s.prof, {ModUnion{"m", std::nullopt, false}}, true, false), 1);
  EXPECT_TRUE(exists(s.mod_file("m")));
  EXPECT_EQ(s.header(), "[mods]\nm=1.0.0\n");
  EXPECT_EQ(console.err.str(), warning("missed 1 entries"));
}

// --- entries repaired from the archives a profile holds ---

TEST(AddModsRepair, UnplacedModIsEnteredFromTheArchiveTheProfileHolds) {
  struct Case {
    std::string name, header;
    std::string held;  // the profile's m.zip: a modinfo.json, or raw bytes when `raw`
    bool raw;
    std::string expected;
  } cases[] = {
      {"unlisted: the held archive's version, not the one given", "", modinfo_json("m", "0.5.0"), false,
       "[mods]\nm=0.5.0\n"},
      {"empty value: set in place", "name=p\n[mods]\nm\nz=1\n", modinfo_json("m", "0.5.0"), false,
       "name=p\n[mods]\nm=0.5.0\nz=1\n"},
      // Listed already: the held archive is not even read (it would be an error).
      {"listed", "[mods]\nm=0.1\n", "not a zip archive", true, "[mods]\nm=0.1\n"},
      {"held archive without a version", "", "{\"modid\": \"m\"}", false, ""},
      {"header with a syntax error", "name=\"x\n", modinfo_json("m", "0.5.0"), false, "name=\"x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool by_file : {false, true}) {
      SCOPED_TRACE(by_file ? "files" : "identities");
      Store s;
      s.stored("m", "1.0.0");
      write_file(s.prof + "/profile", c.header);
      if (c.raw) {
        write_file(s.mod_file("m"), c.held);
      } else {
        write_mod_zip(s.mod_file("m"), c.held);
      }
      std::string held = read_file(s.mod_file("m"));
      Console console;
      if (by_file) {
        std::string file = s.root / "m.zip";
        write_mod_zip(file, modinfo_json("m", "1.0.0"));
        mods::add_mods(s.store, s.prof, {file}, false);
      } else {
        EXPECT_EQ(mods::add_mods(s.store, s.prof, {ModUnion{"m", V("1.0.0"), true}}, false, false), 0);
      }
      EXPECT_EQ(s.header(), c.expected);
      EXPECT_EQ(read_file(s.mod_file("m")), held);
      EXPECT_EQ(console.err.str(), "");
    }
  }
}

// Repaired entries keep the order of the call and are not counted as added.
TEST(AddModsRepair, RepairsAreEnteredInOrderAndNotCounted) {
  Store s;
  s.stored("a", "1.0.0");
  s.stored("m", "1.0.0");
  s.stored("b", "2.0.0");
  write_mod_zip(s.mod_file("m"), modinfo_json("m", "0.5.0"));
  Console console;
  std::int64_t added = mods::add_mods(
      s.store, s.prof,
      {ModUnion{"a", std::nullopt, false}, ModUnion{"m", std::nullopt, false}, ModUnion{"b", V("2.0.0"), true}}, true,
      false);
  EXPECT_EQ(added, 2);
  EXPECT_EQ(s.header(), "[mods]\na=1.0.0\nm=0.5.0\nb=2.0.0\n");
  EXPECT_EQ(console.err.str(), warning("failed to add m"));

  // Files: the archive not placed still counts as a missed entry.
  Store f;
  write_mod_zip(f.mod_file("m"), modinfo_json("m", "0.5.0"));
  std::string a = f.root / "a.zip";
  std::string m = f.root / "m.zip";
  write_mod_zip(a, modinfo_json("a", "1.0.0"));
  write_mod_zip(m, modinfo_json("m", "1.0.0"));
  Console files;
  mods::add_mods(f.store, f.prof, {m, a}, true);
  EXPECT_EQ(f.header(), "[mods]\nm=0.5.0\na=1.0.0\n");
  EXPECT_EQ(files.err.str(), warning("missed 1 entries"));
  EXPECT_TRUE(exists(f.store + "/m/1-0-0.zip"));
}

// A mod id that is no single path component never reaches an archive outside the profile.
TEST(AddModsRepair, UnusableModIdsReadNothing) {
  Store s;
  write_mod_zip(s.base + "/x.zip", modinfo_json("x", "1.0.0"));
  write_mod_zip(s.prof + "/x.zip", modinfo_json("x", "1.0.0"));
  Console console;
  EXPECT_EQ(
      mods::add_mods(s.store, s.prof, {ModUnion{"../../x", std::nullopt, false}, ModUnion{"../x", std::nullopt, false}},
                     false, false),
      0);
  EXPECT_EQ(s.header(), "");
}

TEST(AddModFile, RefusedArchivesTouchNothing) {
  struct Case {
    std::string name, json, warning;
  } cases[] = {
      {"no modid", "{\"version\": \"1.0.0\"}", warning("missing modid")},
      {"no version", "{\"modid\": \"m\"}", warning("missing version")},
      {"dotdot", modinfo_json("..", "1.0.0"), ""},
      {"slash", modinfo_json("../escape", "1.0.0"), ""},
      {"dot", modinfo_json(".", "1.0.0"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store s;
    write_mod_zip(s.root / "mod.zip", c.json);
    auto before = tree(s.root.path);
    Console console;
    ModInfo info = mods::add_mod(s.store, s.prof, s.root / "mod.zip", true);
    EXPECT_EQ(info.modid, "");
    EXPECT_FALSE(info.version.has_value());
    EXPECT_EQ(console.err.str(), c.warning);
    EXPECT_EQ(tree(s.root.path), before);
  }
}

// Only ".", ".." and names with "/" are refused: dots elsewhere make an ordinary mod id.
TEST(AddModFile, ModIdsWithDotsThatStayOneComponentAreImported) {
  for (const std::string modid : {".x", "..x", "a..b"}) {
    SCOPED_TRACE(modid);
    Store s;
    write_mod_zip(s.root / "mod.zip", modinfo_json(modid, "1.0.0"));
    Console console;
    mods::add_mods(s.store, s.prof, {s.root / "mod.zip"}, true);
    EXPECT_EQ(console.err.str(), "");
    EXPECT_EQ(read_file(s.store + "/" + modid + "/1-0-0.zip"), read_file(s.root / "mod.zip"));
    EXPECT_EQ(read_file(s.mod_file(modid)), read_file(s.root / "mod.zip"));
    EXPECT_EQ(s.header(), "[mods]\n" + modid + "=1.0.0\n");
  }
}

TEST(AddModFile, StoredArchiveIsNeverReplaced) {
  Store s;
  std::string stored = s.stored("m", "1.0.0");
  write_file(s.mod_file("m"), "profile copy");
  write_zip(s.root / "other.zip", {{"modinfo.json", modinfo_json("m", "1.0.0")}, {"extra.txt", "differs"}});
  std::string stored_bytes = read_file(stored);
  Console console;
  ModInfo info = mods::add_mod(s.store, s.prof, s.root / "other.zip", true);
  EXPECT_EQ(info.modid, "m");
  EXPECT_EQ(read_file(stored), stored_bytes);
  EXPECT_EQ(read_file(s.mod_file("m")), "profile copy");
}

TEST(WarnIfMissing, Counts) {
  struct Case {
    std::int64_t handled, entries;
    std::string err;
  } cases[] = {{3, 1, warning("missed 2 entries")}, {1, 3, warning("missed 2 files")}, {2, 2, ""}};
  for (const Case& c : cases) {
    Console console;
    mods::warn_if_missing(c.handled, c.entries);
    EXPECT_EQ(console.err.str(), c.err);
  }
}

// --- erasing, skeletons and removal from profiles ---

TEST(DeleteStored, VersionQuestionDeletesOnlyThatArchive) {
  Store s;
  std::string keep = s.stored("somemod", "1.0.0");
  std::string erase = s.stored("somemod", "1.2.3");
  {
    Console console("n\n");
    mods::delete_stored_union(s.store, ModUnion{"somemod", V("1.2.3"), true}, true);
    EXPECT_EQ(console.out.str(), "Erase version 1.2.3 of mod somemod? [y/N] ");
    EXPECT_TRUE(exists(erase));
  }
  Console console("y\n");
  mods::delete_stored_union(s.store, ModUnion{"somemod", V("1.2.3"), true}, true);
  EXPECT_FALSE(exists(erase));
  EXPECT_TRUE(exists(keep));
}

TEST(DeleteStored, LastArchiveLeavesTheModFolder) {
  Store s;
  std::string only = s.stored("m", "1.0.0");
  Console console("y\n");
  mods::delete_stored_version(s.store, "m", V("1.0.0"), true);
  EXPECT_FALSE(exists(only));
  EXPECT_TRUE(fs::is_directory(s.store + "/m"));
}

TEST(DeleteStored, ArchiveThatIsALinkGoesAsALink) {
  Store s;
  fs::create_directories(s.store + "/m");
  write_mod_zip(s.root / "real.zip", modinfo_json("m", "1.0.0"));
  make_link(s.root / "real.zip", s.store + "/m/1-0-0.zip");
  Console console("y\n");
  mods::delete_stored_version(s.store, "m", V("1.0.0"), true);
  EXPECT_FALSE(exists(s.store + "/m/1-0-0.zip"));
  EXPECT_TRUE(exists(s.root / "real.zip"));
}

TEST(DeleteStored, WholeModQuestionForNoOrUnparsedVersion) {
  for (const ModUnion& identity : {ModUnion{"somemod", std::nullopt, false}, ModUnion{"somemod", std::nullopt, true}}) {
    Store s;
    s.stored("somemod", "1.0.0");
    fs::create_directories(s.root / "elsewhere/keep");
    make_link(s.root / "elsewhere", s.store + "/somemod/linked");
    // A profile copy of an erased archive stays, and so does its header entry.
    write_file(s.mod_file("somemod"), "copy");
    write_file(s.prof + "/profile", "[mods]\nsomemod=1.0.0\n");
    {
      Console console("\n");
      mods::delete_stored_union(s.store, identity, true);
      EXPECT_EQ(console.out.str(), "Erase all versions of mod somemod? [y/N] ");
      EXPECT_TRUE(exists(s.store + "/somemod/1-0-0.zip"));
    }
    Console console("yes\n");
    mods::delete_stored_union(s.store, identity, true);
    EXPECT_FALSE(exists(s.store + "/somemod"));
    EXPECT_TRUE(exists(s.root / "elsewhere/keep"));
    EXPECT_EQ(read_file(s.mod_file("somemod")), "copy");
    EXPECT_EQ(s.header(), "[mods]\nsomemod=1.0.0\n");
  }
}

TEST(DeleteStored, UnusableModIdsAskNothing) {
  struct Case {
    std::string modid, err;
  } cases[] = {{"", warning("cannot erase mod without modid")},
               {".", warning(". not found")},
               {"..", warning(".. not found")},
               {"../data", warning("../data not found")},
               {"missing", warning("missing not found")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modid);
    Store s;
    s.stored("m", "1.0.0");
    auto before = tree(s.root.path);
    Console console("y\ny\n");
    mods::delete_stored_union(s.store, ModUnion{c.modid, std::nullopt, false}, true);
    mods::delete_stored_union(s.store, ModUnion{c.modid, V("1.0.0"), true}, false);
    EXPECT_EQ(console.out.str(), "");
    EXPECT_EQ(console.err.str(), c.err);
    EXPECT_EQ(tree(s.root.path), before);
  }
}

TEST(VersionInStore, EqualityIsFieldByField) {
  Store s;
  s.stored("m", "1.2.0");
  Console console;
  EXPECT_FALSE(mods::version_in_store(s.store, ModUnion{"m", V("1.2"), true}, true));
  EXPECT_TRUE(mods::version_in_store(s.store, ModUnion{"m", V("1.2.0"), true}, true));
  EXPECT_TRUE(mods::version_in_store(s.store, ModUnion{"m", V("v1.2.0"), true}, true));
  EXPECT_FALSE(mods::version_in_store(s.store, ModUnion{"m", std::nullopt, false}, true));
  EXPECT_EQ(console.err.str(), "");
  // The stored versions are read first, even without a version.
  EXPECT_FALSE(mods::version_in_store(s.store, ModUnion{"gone", std::nullopt, false}, true));
  EXPECT_EQ(console.err.str(), warning("gone not found"));
}

TEST(MkModDir, SkeletonWithTheTemplate) {
  Store s;
  mods::mk_mod_dir(s.store, "abc", false);
  EXPECT_TRUE(fs::is_directory(s.store + "/abc/assets/abc"));
  EXPECT_TRUE(fs::is_empty(s.store + "/abc/assets/abc"));
  std::string text = read_file(s.store + "/abc/modinfo.json");
  EXPECT_EQ(text.size(), 155u);
  EXPECT_EQ(text,
            "{\n"
            "    \"type\": \"content\",\n"
            "    \"modid\": \"abc\",\n"
            "    \"name\": \"abc\",\n"
            "    \"authors\": [],\n"
            "    \"description\": \"\",\n"
            "    \"version\": \"0.0.0\",\n"
            "    \"dependencies\": {}\n"
            "} ");
  // The skeleton lists no versions.
  EXPECT_TRUE(mods::stored_version_list(s.store, "abc", true).empty());
}

TEST(MkModDir, ExistingModinfoIsReplaced) {
  Store s;
  fs::create_directories(s.store + "/abc");
  write_file(s.store + "/abc/modinfo.json", "old");
  write_file(s.store + "/abc/1-0-0.zip", "kept");
  mods::mk_mod_dir(s.store, "abc", false);
  EXPECT_EQ(read_file(s.store + "/abc/modinfo.json").size(), 155u);
  EXPECT_EQ(read_file(s.store + "/abc/1-0-0.zip"), "kept");
}

TEST(NewModinfo, ModIdIsEscapedAsJson) {
  struct Case {
    std::string modid, escaped;
  } cases[] = {{"a\"b", "a\\\"b"}, {"a\\b", "a\\\\b"}, {"a\nb\x01", "a\\nb\\u0001"}, {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    TempDir dir;
    mods::new_modinfo(dir / "modinfo.json", c.modid);
    std::string text = read_file(dir / "modinfo.json");
    EXPECT_NE(text.find("    \"modid\": \"" + c.escaped + "\",\n    \"name\": \"" + c.escaped + "\",\n"),
              std::string::npos);
    EXPECT_EQ(text.size(), 149 + 2 * c.escaped.size());
    json::Tree tree = json::parse(text, "modinfo.json");
    EXPECT_EQ(json::text(*json::member(json::root(tree), "modid")), c.modid);
    EXPECT_EQ(json::text(*json::member(json::root(tree), "name")), c.modid);
  }
}

TEST(MkModDir, UnusableModIdsMakeNothing) {
  for (const std::string modid : {"", ".", "..", "a/b", "../x"}) {
    SCOPED_TRACE(modid);
    Store s;
    auto before = tree(s.root.path);
    mods::mk_mod_dir(s.store, modid, true);
    EXPECT_EQ(tree(s.root.path), before);
  }
}

TEST(RemoveMods, RepeatedIdCountsBothLines) {
  Store s;
  write_file(s.prof + "/profile", "name=p\n[mods]\na=1.0\nb=2.0\n");
  write_file(s.mod_file("a"), "a");
  write_file(s.mod_file("b"), "b");
  Console console;
  mods::remove_mods(s.prof, {"a", "a"}, true);
  EXPECT_EQ(console.out.str(), "Removed 1/2 mods from profile header\nRemoved 1/2 mod files from profile\n");
  EXPECT_EQ(s.header(), "name=p\n[mods]\nb=2.0\n");
  EXPECT_FALSE(exists(s.mod_file("a")));
  EXPECT_TRUE(exists(s.mod_file("b")));
}

TEST(RemoveMods, WithoutHeaderFilesStillGoAndTheWarningAlwaysShows) {
  Store s;
  fs::remove(s.prof + "/profile");
  write_file(s.root / "target.zip", "t");
  make_link(s.root / "target.zip", s.mod_file("linked"));
  write_file(s.root / "escape.zip", "outside");
  // Where "../../escape" would lead if it were joined as a path.
  write_file(s.base + "/escape.zip", "beside the profile");
  Console console;
  mods::remove_mods(s.prof, {"linked", "../../escape", "absent"}, false);
  EXPECT_EQ(console.out.str(), "");
  EXPECT_EQ(console.err.str(), warning("cannot open " + s.prof + "/profile"));
  EXPECT_FALSE(exists(s.mod_file("linked")));
  EXPECT_EQ(read_file(s.root / "target.zip"), "t");
  EXPECT_EQ(read_file(s.root / "escape.zip"), "outside");
  EXPECT_EQ(read_file(s.base + "/escape.zip"), "beside the profile");
}

}  // namespace
