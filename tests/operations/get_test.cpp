/*
 * Calls the download operations directly, in the test's own process, with a test server in place
 * of the mod database. A test first registers the release list of each mod and the files behind
 * the release ids, then runs the operation with the menu answers as standard input. It compares
 * the printed menus and warnings, the files in the store and, where it matters, the requests the
 * server received. The order of the requests shows how far a run got: the release list is asked
 * for first and the archive only after a choice.
 */
#include "operations/get.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "global.hpp"
#include "support/http_support.hpp"
#include "support/support.hpp"
#include "types/modunion.hpp"

namespace corvane::operations {
namespace {

using testing::Console;
using testing::Release;
using testing::warning;

struct GetMods : testing::ModDatabaseTest {
  // Runs get-mods as the entry point does, with this standard input.
  testing::Output run(const std::vector<std::string>& mods, const std::string& input, bool report = true) {
    // Has to exist before the operation starts, since it supplies the answers and collects both
    // streams. The texts are copied into the result before it goes away.
    Console console(input);
    get_op_mods(base, store, {"p"}, testing::unions(mods), report, 10);
    return {console.out.str(), console.err.str()};
  }
  // Builds the expected menu. Entry 0 is the cancel line, so the first release has number 1: for
  // 1.0.0 alone the text is "[0] Cancel" and "[1] 1.0.0". An empty list leaves only the cancel
  // line.
  static std::string menu(const std::vector<std::string>& options) {
    std::string text = "[0] Cancel\n";
    for (std::size_t i = 0; i < options.size(); ++i) text += "[" + std::to_string(i + 1) + "] " + options[i] + "\n";
    return text;
  }
};

TEST_F(GetMods, WithoutModsPrintsTheTwoUsageLines) {
  testing::Output c = run({}, "");
  // No reset sequence follows here, unlike in the end-to-end tests, because the operation is
  // called without the program around it.
  EXPECT_EQ(c.out,
            "Usage: corvane get-mods [-p=\"PROFILE...\"] [-m=\"MODID...\"] [-u=URL] [OPTION...]\nDownload mods \n");
  EXPECT_EQ(c.err, "");
  EXPECT_TRUE(server.requests().empty());
}

// Answer 2 picks the second release in the order the server listed them. Its id 815 forms the
// download address, while its version 1.2.3-rc.2 forms the file name 1-2-3-rc-2.zip.
TEST_F(GetMods, DownloadsTheChosenReleaseIntoTheStore) {
  serve("A", {{"1.3.0", 900}, {"1.2.3-rc.2", 815}, {"1.0.0", 100}});
  release_file(815, "archive 815");
  testing::Output c = run({"A"}, "2\n");
  EXPECT_EQ(c.out, menu({"1.3.0", "1.2.3-rc.2", "1.0.0"}) + "Downloaded A\n");
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(testing::read_file(store + "/A/1-2-3-rc-2.zip"), "archive 815");
  EXPECT_EQ(targets(), (std::vector<std::string>{"/api/mod/A", "/download/815"}));
  // The mod folder holds only the archive.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store + "/A"), {}), 1);
}

TEST_F(GetMods, OffersOnlyTheFirstTenReleasesAndAsksAgainOnAnAnswerOutOfRange) {
  std::vector<Release> releases;
  std::vector<std::string> offered;
  for (int i = 1; i <= 12; ++i) {
    releases.push_back({"1.0." + std::to_string(i), static_cast<std::uint64_t>(i)});
    if (i <= 10) offered.push_back("1.0." + std::to_string(i));
  }
  // Answer 11 is refused although an eleventh release exists, since it was not offered; -1 and x
  // are refused too, and 10 is the last valid number. Asking again prints nothing, so the menu
  // appears once.
  serve("A", releases);
  release_file(10, "ten");
  testing::Output c = run({"A"}, "11\n-1\nx\n10\n");
  EXPECT_EQ(c.out, menu(offered) + "Downloaded A\n");
  EXPECT_EQ(testing::read_file(store + "/A/1-0-10.zip"), "ten");
}

// Choosing 0 is reported with the same warning as a failed download. No folder is made for the
// mod, and the server sees only the request for the release list.
TEST_F(GetMods, CancelDownloadsNothing) {
  serve("A", {{"1.0.0", 1}});
  testing::Output c = run({"A"}, "0\n");
  EXPECT_EQ(c.out, menu({"1.0.0"}));
  EXPECT_EQ(c.err, warning("Failed to download A"));
  EXPECT_FALSE(testing::exists(store + "/A"));
  EXPECT_EQ(targets(), std::vector<std::string>{"/api/mod/A"});
}

TEST_F(GetMods, AFailedDownloadWarnsAndTheNextModGoesOn) {
  serve("A", {{"1.0.0", 1}});
  serve("B", {{"2.0.0", 2}});
  // An error status for the archive itself affects this mod alone, whereas an error status for the
  // release list ends the whole run, as a later test shows.
  server.on("/download/1", testing::status(404));
  release_file(2, "b");
  testing::Output c = run({"A", "B"}, "1\n1\n");
  EXPECT_EQ(c.out, menu({"1.0.0"}) + menu({"2.0.0"}) + "Downloaded B\n");
  EXPECT_EQ(c.err, warning("Failed to download A"));
  // The folder made for A stays, but holds nothing.
  EXPECT_TRUE(std::filesystem::is_empty(store + "/A"));
  EXPECT_EQ(testing::read_file(store + "/B/2-0-0.zip"), "b");
}

// The menu lists such releases all the same, with a placeholder where the version is missing, and
// refuses them only once chosen. Files are served for both, so the failure comes from the version,
// and the requests show that no download was tried. Without a version there is no file name to
// store under.
TEST_F(GetMods, AReleaseWhoseVersionIsNoVersionDownloadsNothing) {
  serve("A", {{"latest", 1}, {std::nullopt, 2}, {"1.0.0", 3}});
  release_file(1, "x");
  release_file(2, "y");
  testing::Output c = run({"A", "A"}, "1\n2\n");
  EXPECT_EQ(c.out, menu({"latest", "(no version)", "1.0.0"}) + menu({"latest", "(no version)", "1.0.0"}));
  EXPECT_EQ(c.err, warning("Failed to download A") + warning("Failed to download A"));
  EXPECT_FALSE(testing::exists(store + "/A"));
  EXPECT_EQ(targets(), (std::vector<std::string>{"/api/mod/A", "/api/mod/A"}));
}

TEST_F(GetMods, AModWithoutReleasesOrUnknownToTheDatabase) {
  server.on("/api/mod/unknown", testing::ok("{\"statuscode\": \"404\"}"));
  server.on("/api/mod/absent", testing::ok("{\"mod\": {\"name\": \"x\"}}"));
  server.on("/api/mod/null", testing::ok("{\"mod\": {\"releases\": null}}"));
  serve("empty", {});
  // The empty list still shows the menu, where only 0 is accepted.
  testing::Output c = run({"unknown", "absent", "null", "empty"}, "1\n0\n");
  EXPECT_EQ(c.out, menu({}));
  EXPECT_EQ(c.err, warning("Failed to download unknown") + warning("Failed to download absent") +
                       warning("Failed to download null") + warning("Failed to download empty"));
  EXPECT_TRUE(std::filesystem::is_empty(store));
}

TEST_F(GetMods, AGivenVersionIsIgnoredAndAModGivenTwiceIsFetchedTwice) {
  serve("A", {{"2.0.0", 2}, {"1.2.3", 1}});
  release_file(2, "two");
  release_file(1, "one");
  // The first mod asks for 1.2.3, but the menu is shown all the same and answer 1 takes 2.0.0. The
  // second mention gets its own menu and its own answer.
  testing::Output c = run({"A:1.2.3", "A"}, "1\n2\n");
  EXPECT_EQ(c.out, menu({"2.0.0", "1.2.3"}) + "Downloaded A\n" + menu({"2.0.0", "1.2.3"}) + "Downloaded A\n");
  EXPECT_EQ(testing::read_file(store + "/A/2-0-0.zip"), "two");
  EXPECT_EQ(testing::read_file(store + "/A/1-2-3.zip"), "one");
}

// A stored file of the same version does not stop the download, unlike in add-mods, where an
// archive already in the store is kept.
TEST_F(GetMods, ASuccessfulDownloadReplacesAStoredArchive) {
  std::filesystem::create_directory(store + "/A");
  testing::write_file(store + "/A/1-0-0.zip", "old");
  serve("A", {{"1.0.0", 5}});
  release_file(5, "new");
  run({"A"}, "1\n");
  EXPECT_EQ(testing::read_file(store + "/A/1-0-0.zip"), "new");
}

TEST_F(GetMods, WithoutReportNoResultLines) {
  serve("A", {{"1.0.0", 1}});
  release_file(1, "a");
  // One download and one cancelled choice cover both kinds of result line, the success on standard
  // output and the warning. The menus still appear, because the choice depends on them.
  testing::Output c = run({"A", "A"}, "1\n0\n", false);
  EXPECT_EQ(c.out, menu({"1.0.0"}) + menu({"1.0.0"}));
  EXPECT_EQ(c.err, "");
  EXPECT_TRUE(testing::exists(store + "/A/1-0-0.zip"));
}

// These ids would become part of a request address and of a store path, so they are refused before
// either is built. The input is empty, as no menu comes up.
TEST_F(GetMods, ModIdsThatAreNoSinglePathComponentAreNotQueried) {
  testing::Output c = run({"..", "a/b", "."}, "");
  EXPECT_EQ(c.err,
            warning("Failed to download ..") + warning("Failed to download a/b") + warning("Failed to download ."));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(std::filesystem::is_empty(store));
}

// Mod B's list request gets an error status and mod C's only release carries nothing but an id.
// Both throw Error instead of giving a warning, and so does running out of input at the menu.
// Whatever was downloaded earlier in the same call stays stored and reported.
TEST_F(GetMods, QueryFailuresAndEndOfInputEndTheRunAndEarlierDownloadsStay) {
  serve("A", {{"1.0.0", 1}});
  release_file(1, "a");
  server.on("/api/mod/B", testing::status(500));
  server.on("/api/mod/C", testing::ok("{\"mod\": {\"releases\": [{\"releaseid\": 1}]}}"));
  for (std::string failing : {"B", "C"}) {
    // A new console in each round gives the single answer to mod A again. Mod B or C fails before
    // its menu, so it needs none.
    Console console("1\n");
    EXPECT_THROW(get_op_mods(base, store, {}, testing::unions({"A", failing}), true, 10), Error) << failing;
    EXPECT_EQ(console.out.str(), menu({"1.0.0"}) + "Downloaded A\n");
  }
  EXPECT_TRUE(testing::exists(store + "/A/1-0-0.zip"));
  Console console("");
  EXPECT_THROW(get_op_mods(base, store, {}, testing::unions({"A"}), true, 10), Error);
}

// The profile counterpart takes no arguments and prints only this line.
TEST(GetProfiles, PrintsWip) {
  Console c;
  get_op_profiles();
  EXPECT_EQ(c.out.str(), "WIP\n");
  EXPECT_EQ(c.err.str(), "");
}

}  // namespace
}  // namespace corvane::operations
