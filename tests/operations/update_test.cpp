/*
 * Runs the mod update inside the test process against a scripted HTTP server and compares the
 * console text, the requests made, the store and the profile folders. A test first fills the store
 * and profiles and registers the server's replies, then calls run(), which captures the console
 * while the update works. The tests pin down two phases: every given mod is brought up to date in
 * the store, and only then are the profiles that list it changed. Some problems become warnings
 * and let the run go on, others are thrown as errors.
 */
#include "operations/update.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "global.hpp"
#include "headers.hpp"
#include "support/editops_support.hpp"
#include "support/http_support.hpp"
#include "support/support.hpp"
#include "types/modunion.hpp"
#include "types/version.hpp"

namespace corvane::operations {
namespace {

using testing::Console;
using testing::Release;
using testing::warning;

// Adds files and header checks to the inherited server, store and data folder. Archive contents
// are plain words such as "old" or "release", which show where a copy came from; they need not be
// real archives.
struct UpdateMods : testing::ModDatabaseTest {
  void stored(const std::string& modid, const std::string& file, const std::string& bytes) {
    std::filesystem::create_directories(store + "/" + modid);
    testing::write_file(store + "/" + modid + "/" + file, bytes);
  }
  // A profile folder with this header and these mod files.
  std::string profile(const std::string& name, const std::string& header,
                      const std::vector<std::pair<std::string, std::string>>& files = {}) {
    std::string dir = data / name;
    std::filesystem::create_directories(dir + "/mods");
    testing::write_file(dir + "/profile", header);
    for (const auto& [file, bytes] : files) testing::write_file(dir + "/mods/" + file, bytes);
    return dir;
  }
  // The [mods] entries of a profile's header as MODID=VERSION.
  std::vector<std::string> entries(const std::string& name) {
    // Catches anything the header reader prints, so that checking entries adds nothing to the
    // test's own output.
    Console quiet;
    headers::ProfileHeader header = headers::read(data / name + "/profile", false);
    std::vector<std::string> result;
    for (const ModUnion& mod : header.mods) {
      // An entry without a version comes out as "A=", so it stays distinct from an entry that is
      // absent.
      result.push_back(mod.modid + "=" + (mod.version ? version::to_string(*mod.version) : ""));
    }
    return result;
  }
  testing::Output run(const std::vector<std::string>& profiles, const std::vector<std::string>& mods) {
    // Captures output for as long as it lives, so it has to exist before the update starts. The
    // texts are taken out before it is destroyed. If the update throws, no output is returned and
    // the caller sees only the exception.
    Console console;
    update_op_mods(base, store, profiles, testing::unions(mods));
    return {console.out.str(), console.err.str()};
  }
};

TEST_F(UpdateMods, WithoutModsPrintsUsageAndStillReadsTheHeaders) {
  std::string good = profile("P", "name=\"P\"\n[mods]\nA=1.0.0\n", {{"A.zip", "p"}});
  // The quote after the name is never closed, which is the syntax error expected below.
  std::string bad = profile("Bad", "name=\"Bad\n[mods]\nA=1.0.0\n");
  // Names that are no profile folder are dropped without a message.
  testing::write_file(data / "file", "");
  testing::Output o = run({"P", "missing", "file", "..", ".", "Bad"}, {});
  // The usage lines, then the syntax error of Bad's header and nothing else.
  const std::string usage = "Usage: corvane update-mods [OPTION...]\nUpdate mods \n";
  // Only the path and the opening bracket are compared, which leaves the position and wording of
  // the error open.
  const std::string syntax_error = bad + "/profile(";
  EXPECT_EQ(o.out.substr(0, usage.size() + syntax_error.size()), usage + syntax_error) << o.out;
  // Two line ends belong to the usage text and one to the syntax error, so 3 rules out further
  // messages.
  EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 3) << o.out;
  EXPECT_EQ(o.err, warning("Invalid header in " + bad));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(testing::read_file(good + "/profile"), "name=\"P\"\n[mods]\nA=1.0.0\n");
  EXPECT_EQ(testing::read_file(good + "/mods/A.zip"), "p");
}

// A version that is given and already stored ends the work on that mod before the server is asked.
// The profile keeps 0.9.0 as well, so naming a stored version does not install it.
TEST_F(UpdateMods, AStoredGivenVersionIsSkippedSilently) {
  stored("A", "1-0-0.zip", "stored");
  std::string p = profile("P", "name=\"P\"\n[mods]\nA=0.9.0\n", {{"A.zip", "old"}});
  testing::Output o = run({"P"}, {"A:1.0.0"});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(testing::read_file(p + "/mods/A.zip"), "old");
  EXPECT_EQ(entries("P"), std::vector<std::string>{"A=0.9.0"});
}

TEST_F(UpdateMods, ANeverStoredModIsDownloadedIntoTheStoreAndTheListingProfiles) {
  // Each pair is a version and the number under which its file is served: 1.2.0 is fetched from
  // /download/11. No file is registered for 1.1.0, as it must not be requested.
  serve("A", {{"1.2.0", 11}, {"1.1.0", 10}});
  release_file(11, "release 1.2.0");
  std::string p = profile("P", "name=\"P\"\n[mods]\nB=1.0.0\nA=0.1.0\n", {{"A.zip", "old"}, {"B.zip", "b"}});
  std::string q_header = "name=\"Q\"\n[mods]\nB=1.0.0\n";
  std::string q = profile("Q", q_header, {{"A.zip", "not listed"}});
  testing::Output o = run({"P", "Q"}, {"A"});
  // One mention of a mod that was never stored gives the same warning twice.
  EXPECT_EQ(o.err, warning("A not found") + warning("A not found"));
  EXPECT_EQ(o.out, "Downloaded A 1.2.0\n");
  EXPECT_EQ(testing::read_file(store + "/A/1-2-0.zip"), "release 1.2.0");
  // The exact list shows one request for the releases and one for the file, although two profiles
  // were given.
  EXPECT_EQ(targets(), (std::vector<std::string>{"/api/mod/A", "/download/11"}));
  EXPECT_EQ(testing::read_file(p + "/mods/A.zip"), "release 1.2.0");
  EXPECT_EQ(testing::read_file(p + "/mods/B.zip"), "b");
  EXPECT_EQ(entries("P"), (std::vector<std::string>{"B=1.0.0", "A=1.2.0"}));
  // A profile whose header does not list the mod keeps everything, even a file of that name.
  EXPECT_EQ(testing::read_file(q + "/profile"), q_header);
  EXPECT_EQ(testing::read_file(q + "/mods/A.zip"), "not listed");
}

TEST_F(UpdateMods, AStoredVersionEqualOrNewerIsNotDownloadedButStillGoesToTheProfiles) {
  struct Case {
    std::string stored_file;
    std::string stored_version;
  };
  for (const Case& c : std::vector<Case>{{"2-0-0.zip", "2.0.0"}, {"3-0-0.zip", "3.0.0"}}) {
    // Points the fixture at a new folder for each case, so archives from the first case cannot
    // affect the second. The helpers profile() and entries() work on the original data folder,
    // which is why this test writes and reads its profile by hand.
    testing::TempDir fresh;
    base = fresh.path;
    store = fresh / ".store";
    std::filesystem::create_directory(store);
    stored("A", "1-0-0.zip", "stored 1.0.0");
    stored("A", c.stored_file, "stored " + c.stored_version);
    serve("A", {{"2.0.0", 20}});
    // The file can be downloaded, so a needless download would succeed and show up in the checks.
    release_file(20, "downloaded");
    std::filesystem::create_directories(fresh / "P/mods");
    testing::write_file(fresh / "P/profile", "name=\"P\"\n[mods]\nA=1.0.0\n");
    testing::write_file(fresh / "P/mods/A.zip", "stored 1.0.0");
    // The server and its request log are shared by both cases, so requests are counted from here.
    std::size_t before = server.requests().size();
    testing::Output o = run({"P"}, {"A"});
    EXPECT_EQ(o.out, "") << c.stored_version;
    EXPECT_EQ(o.err, "") << c.stored_version;
    ASSERT_EQ(server.requests().size() - before, 1u) << c.stored_version;
    EXPECT_EQ(server.requests().back().target, "/api/mod/A");
    // The newest stored archive goes to the profile, even 3.0.0, which is newer than the 2.0.0
    // offered. The older 1.0.0 in the store must not be chosen.
    EXPECT_EQ(testing::read_file(fresh / "P/mods/A.zip"), "stored " + c.stored_version);
    Console quiet;
    headers::ProfileHeader header = headers::read(fresh / "P/profile", false);
    ASSERT_EQ(header.mods.size(), 1u);
    EXPECT_EQ(version::to_string(*header.mods[0].version), c.stored_version);
  }
}

// The given 5.0.0 only decides that an update is due. What gets installed is the first release in
// the list, 2.0.0, and neither the requested version nor the higher 9.0.0 behind it. The older
// archive stays in the store.
TEST_F(UpdateMods, AnOlderStoredVersionOrAGivenVersionNotStoredIsUpdated) {
  stored("A", "1-0-0.zip", "stored 1.0.0");
  serve("A", {{"2.0.0", 20}, {"9.0.0", 90}});
  release_file(20, "release 2.0.0");
  std::string p = profile("P", "name=\"P\"\n[mods]\nA=1.0.0\n", {{"A.zip", "stored 1.0.0"}});
  testing::Output o = run({"P"}, {"A:5.0.0"});
  EXPECT_EQ(o.out, "Downloaded A 2.0.0\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(testing::read_file(store + "/A/2-0-0.zip"), "release 2.0.0");
  EXPECT_EQ(testing::read_file(store + "/A/1-0-0.zip"), "stored 1.0.0");
  EXPECT_EQ(testing::read_file(p + "/mods/A.zip"), "release 2.0.0");
  EXPECT_EQ(entries("P"), std::vector<std::string>{"A=2.0.0"});
}

// The archive must be in place before the header changes. If the entry were dropped first, a
// failure would leave the mod unlisted and later runs would pass this profile by.
TEST_F(UpdateMods, AProfileThatCannotTakeTheNewArchiveKeepsTheModForTheNextRun) {
  stored("A", "1-0-0.zip", "stored 1.0.0");
  serve("A", {{"2.0.0", 20}});
  release_file(20, "release 2.0.0");
  const std::string header = "name=\"P\"\n[mods]\nA=1.0.0\nB=1.0.0\n";
  std::string p = profile("P", header, {{"A.zip", "stored 1.0.0"}});
  {
    // The inner block ends the lock before the second run, which needs the folder to be writable
    // again.
    testing::Immutable locked(p + "/mods");
    if (!locked.set) GTEST_SKIP() << "folders cannot be made immutable here";
    EXPECT_EQ(testing::error_of([&] { run({"P"}, {"A"}); }), "cannot open: " + p + "/mods/A.zip");
  }
  // Still listed with its archive, so the next run finds it and finishes.
  EXPECT_EQ(testing::read_file(p + "/profile"), header);
  EXPECT_EQ(testing::read_file(p + "/mods/A.zip"), "stored 1.0.0");
  testing::Output o = run({"P"}, {"A"});
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(testing::read_file(p + "/mods/A.zip"), "release 2.0.0");
  // The old entry is removed and the new one added at the end, so A moves behind B.
  EXPECT_EQ(entries("P"), (std::vector<std::string>{"B=1.0.0", "A=2.0.0"}));
}

TEST_F(UpdateMods, AProfileArchiveThatIsALinkIsReplacedAndItsTargetKept) {
  stored("A", "1-0-0.zip", "stored 1.0.0");
  serve("A", {{"2.0.0", 20}});
  release_file(20, "release 2.0.0");
  std::string p = profile("P", "name=\"P\"\n[mods]\nA=1.0.0\n");
  // The profile's archive links to version 1.0.0 in the store. Writing through the link would put
  // the bytes of 2.0.0 into the stored 1-0-0.zip.
  testing::make_link(store + "/A/1-0-0.zip", p + "/mods/A.zip");
  testing::Output o = run({"P"}, {"A"});
  EXPECT_EQ(o.err, "");
  // An empty target means that the path is no longer a link.
  EXPECT_EQ(testing::link_target(p + "/mods/A.zip"), "");
  EXPECT_EQ(testing::read_file(p + "/mods/A.zip"), "release 2.0.0");
  EXPECT_EQ(testing::read_file(store + "/A/1-0-0.zip"), "stored 1.0.0");
  EXPECT_EQ(entries("P"), std::vector<std::string>{"A=2.0.0"});
}

// Only the first release is looked at. A missing version and one that does not parse, such as
// "latest", both skip the mod without a message, and 2.0.0 behind them is not tried.
TEST_F(UpdateMods, AFirstReleaseWithoutAVersionIsSkippedEvenWhenLaterOnesHaveOne) {
  stored("A", "1-0-0.zip", "stored");
  stored("B", "1-0-0.zip", "stored");
  serve("A", {{std::nullopt, 1}, {"2.0.0", 2}});
  serve("B", {{"latest", 3}, {"2.0.0", 4}});
  std::string p = profile("P", "name=\"P\"\n[mods]\nA=1.0.0\nB=1.0.0\n", {{"A.zip", "a"}, {"B.zip", "b"}});
  testing::Output o = run({"P"}, {"A", "B"});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
  // The releases are requested for both mods, but no download follows.
  EXPECT_EQ(targets(), (std::vector<std::string>{"/api/mod/A", "/api/mod/B"}));
  EXPECT_EQ(testing::read_file(p + "/mods/A.zip"), "a");
  EXPECT_EQ(entries("P"), (std::vector<std::string>{"A=1.0.0", "B=1.0.0"}));
}

TEST_F(UpdateMods, ModsTheDatabaseCannotOffer) {
  // These three are stored beforehand so that no "not found" warnings mix with the ones under
  // test.
  stored("unknown", "1-0-0.zip", "");
  stored("empty", "1-0-0.zip", "");
  stored("none", "1-0-0.zip", "");
  server.on("/api/mod/unknown", testing::ok("{}"));
  serve("empty", {});
  server.on("/api/mod/none", testing::ok("{\"mod\": {\"releases\": null}}"));
  testing::Output o = run({}, {"unknown", "empty", "none", "..", "a/b"});
  EXPECT_EQ(o.out, "");
  // Five mods give four warnings: a null release list is passed over silently, while an empty list
  // and a reply without a mod are reported.
  EXPECT_EQ(o.err, warning("mod unknown not available") + warning("empty : No releases found") +
                       warning("mod .. not available") + warning("mod a/b not available"));
  // The ids .. and a/b are refused before a request is made, so they cannot alter the path asked
  // for.
  EXPECT_EQ(targets(), (std::vector<std::string>{"/api/mod/unknown", "/api/mod/empty", "/api/mod/none"}));
}

TEST_F(UpdateMods, AProfileWhoseHeaderCannotBeUsedIsLeftUntouched) {
  serve("A", {{"1.2.0", 11}});
  release_file(11, "release");
  // The entry for A is read, but the syntax error after it makes the header invalid.
  std::string broken_header = "name=\"Broken\"\n[mods]\nA=1.0.0\n[broken\n";
  std::string broken = profile("Broken", broken_header, {{"A.zip", "old"}});
  std::string headless = data / "Headless";
  std::filesystem::create_directories(headless + "/mods");
  testing::write_file(headless + "/mods/A.zip", "old");
  testing::Output o = run({"Broken", "Headless"}, {"A"});
  // The first two warnings come from the store phase. A broken header gives one more, and a
  // missing header two, the failed open and then the summary.
  EXPECT_EQ(o.err, warning("A not found") + warning("A not found") + warning("Invalid header in " + broken) +
                       warning("cannot open " + headless + "/profile") + warning("Invalid header in " + headless));
  // "Downloaded A 1.2.0\n" is 19 bytes long. The download succeeds and is reported before the
  // headers cause trouble.
  EXPECT_EQ(o.out.substr(0, 19), "Downloaded A 1.2.0\n") << o.out;
  EXPECT_NE(o.out.find(broken + "/profile("), std::string::npos) << o.out;
  EXPECT_EQ(testing::read_file(broken + "/profile"), broken_header);
  EXPECT_EQ(testing::read_file(broken + "/mods/A.zip"), "old");
  EXPECT_FALSE(testing::exists(headless + "/profile"));
  EXPECT_EQ(testing::read_file(headless + "/mods/A.zip"), "old");
}

// A refused download is reported on stdout and does not throw. No file may be left under the new
// version's name, since a later run would take it for a stored release.
TEST_F(UpdateMods, AFailedDownloadPutsTheModInNoProfile) {
  stored("A", "1-0-0.zip", "stored 1.0.0");
  serve("A", {{"2.0.0", 20}});
  server.on("/download/20", testing::status(404));
  std::string p = profile("P", "name=\"P\"\n[mods]\nA=1.0.0\n", {{"A.zip", "stored 1.0.0"}});
  testing::Output o = run({"P"}, {"A"});
  EXPECT_EQ(o.out, "Failed to download A 2.0.0\n");
  EXPECT_FALSE(testing::exists(store + "/A/2-0-0.zip"));
  EXPECT_EQ(entries("P"), std::vector<std::string>{"A=1.0.0"});
  EXPECT_EQ(testing::read_file(p + "/mods/A.zip"), "stored 1.0.0");
}

TEST_F(UpdateMods, AModGivenTwiceIsDownloadedOnce) {
  serve("A", {{"1.2.0", 11}});
  release_file(11, "release");
  std::string p = profile("P", "name=\"P\"\n[mods]\nA=1.0.0\n", {{"A.zip", "old"}});
  testing::Output o = run({"P"}, {"A", "A"});
  EXPECT_EQ(o.out, "Downloaded A 1.2.0\n");
  EXPECT_EQ(o.err, warning("A not found") + warning("A not found"));
  // The second mention asks for the releases again, finds 1.2.0 in the store by then and skips the
  // download. That is also why the warnings number two and not four.
  EXPECT_EQ(targets(), (std::vector<std::string>{"/api/mod/A", "/download/11", "/api/mod/A"}));
  EXPECT_EQ(testing::read_file(p + "/mods/A.zip"), "release");
  EXPECT_EQ(entries("P"), std::vector<std::string>{"A=1.2.0"});
}

// A server error on the release list is thrown, unlike the failed download above. A is already in
// the store when B fails, yet P is unchanged, so no profile may be edited until all given mods
// have passed the store phase.
TEST_F(UpdateMods, NoProfileIsTouchedWhenTheStorePhaseFails) {
  serve("A", {{"1.2.0", 11}});
  release_file(11, "release");
  server.on("/api/mod/B", testing::status(500));
  std::string header = "name=\"P\"\n[mods]\nA=1.0.0\n";
  std::string p = profile("P", header, {{"A.zip", "old"}});
  Console console;
  EXPECT_THROW(update_op_mods(base, store, {"P"}, testing::unions({"A", "B"})), Error);
  EXPECT_EQ(testing::read_file(store + "/A/1-2-0.zip"), "release");
  EXPECT_EQ(testing::read_file(p + "/profile"), header);
  EXPECT_EQ(testing::read_file(p + "/mods/A.zip"), "old");
}

// An empty profile list means no profile at all. P lists A and still keeps its old archive and
// entry.
TEST_F(UpdateMods, WithoutProfilesOnlyTheStoreIsUpdated) {
  serve("A", {{"1.2.0", 11}});
  release_file(11, "release");
  std::string header = "name=\"P\"\n[mods]\nA=1.0.0\n";
  std::string p = profile("P", header, {{"A.zip", "old"}});
  testing::Output o = run({}, {"A"});
  EXPECT_EQ(o.out, "Downloaded A 1.2.0\n");
  EXPECT_EQ(testing::read_file(store + "/A/1-2-0.zip"), "release");
  EXPECT_EQ(testing::read_file(p + "/profile"), header);
  EXPECT_EQ(testing::read_file(p + "/mods/A.zip"), "old");
}

// Updating profiles has no effect on the console, and this test holds it to printing nothing on
// either stream.
TEST(UpdateProfiles, DoesNothing) {
  Console c;
  update_op_profiles();
  EXPECT_EQ(c.out.str(), "");
  EXPECT_EQ(c.err.str(), "");
}

}  // namespace
}  // namespace corvane::operations
