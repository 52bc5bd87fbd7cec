// End-to-end runs of the binary: start-up, usage texts, dispatch, exit status and the terminal reset.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "help.hpp"
#include "support/editops_support.hpp"
#include "support/process.hpp"
#include "support/support.hpp"

namespace corvane {
namespace {

using opt::Operation;
using testing::read_file;
using testing::reset;
using testing::run_corvane;
using testing::TempDir;
using testing::warn_prefix;
namespace fs = std::filesystem;

bool is_dir(const std::string& path) { return fs::is_directory(path); }

std::string usage_out(Operation operation) { return help::usage(operation) + "\n" + reset; }

void expect_data_dir(const std::string& base) {
  EXPECT_TRUE(is_dir(base)) << base;
  EXPECT_TRUE(is_dir(base + "/.store")) << base;
  EXPECT_TRUE(is_dir(base + "/.current")) << base;
}

TEST(Corvane, NoArgumentsPrintsTheGeneralUsageAndMakesTheDataDirectory) {
  TempDir home;
  const auto r = run_corvane({}, "", home.path);
  EXPECT_EQ(r.out, usage_out(Operation::generalHelp));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  expect_data_dir(home / "corvane");
}

TEST(Corvane, GeneralUsageStartsWithTheProgramLine) {
  TempDir home;
  const auto r = run_corvane({}, "", home.path);
  EXPECT_EQ(r.out.substr(0, 21), "corvane v1.0.0-pre.4\n");
  // The last line keeps its trailing space, then the final line feed, then the reset.
  const std::string tail = "\n    -V, --verbose \n\x1b[0m";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST(Corvane, HelpWithACommandWordPrintsThatTextAndRunsNothing) {
  const std::vector<std::pair<std::vector<std::string>, Operation>> cases = {
      {{"--help", "make-profiles", "-p=fresh"}, Operation::makeProfiles},
      {{"mp", "-p=fresh", "-h"}, Operation::makeProfiles},
      {{"-hy", "add-mods", "-p=fresh", "-m=x"}, Operation::addMods},
      {{"-h", "erase-profiles", "-p=fresh"}, Operation::eraseProfiles},
      {{"--help", "get-profiles"}, Operation::getProfiles},
      {{"--help"}, Operation::generalHelp},
  };
  for (const auto& [args, operation] : cases) {
    SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
    TempDir home;
    fs::create_directories(home / "corvane/fresh");
    const auto r = run_corvane(args, "", home.path);
    EXPECT_EQ(r.out, usage_out(operation));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    expect_data_dir(home / "corvane");
    // The operation did not run: the profile folder is neither made up nor erased.
    EXPECT_TRUE(is_dir(home / "corvane/fresh"));
    EXPECT_TRUE(fs::is_empty(home / "corvane/fresh"));
  }
}

TEST(Corvane, ProfileOperationsWithoutOptionsPrintWipOrNothing) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"get-profiles"}, "WIP\n"},
      {{"gp", "-p=a b", "-m=x", "-y", "extra"}, "WIP\n"},
      {{"update-profiles"}, ""},
      {{"up", "-p=a", "-r"}, ""},
  };
  for (const auto& [args, out] : cases) {
    SCOPED_TRACE(args[0]);
    TempDir home;
    const auto r = run_corvane(args, "", home.path);
    EXPECT_EQ(r.out, out + reset);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Corvane, UnknownOptionsWarnAndTheRunGoesOn) {
  TempDir home;
  const auto r = run_corvane({"--data-dir=/elsewhere", "-x", "get-profiles"}, "", home.path);
  EXPECT_EQ(r.out, "WIP\n" + reset);
  EXPECT_EQ(r.err, warn_prefix + "received invalid option data-dir\n" + warn_prefix + "received invalid option x\n");
  EXPECT_EQ(r.status, 0);
  expect_data_dir(home / "corvane");
}

// An error inside an operation ends the run with its one-line message and status 1; what the
// operation printed stays, and the reset still ends standard output. Erasing a stored mod always
// asks, so with no answer on standard input the run ends in an error, whatever the stage of the
// operation's build.
TEST(Corvane, AnErrorInsideAnOperationEndsTheRunWithStatusOne) {
  TempDir home;
  fs::create_directories(home / "corvane/.store/somemod");
  testing::write_mod_zip(home / "corvane/.store/somemod/1-0-0.zip", testing::modinfo_json("somemod", "1.0.0"));
  const auto r = run_corvane({"erase-mods", "-m=somemod"}, "", home.path);
  EXPECT_EQ(r.status, 1);
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // exactly one line
  EXPECT_NE(r.err.rfind(warn_prefix, 0), 0u) << r.err;     // an error, not a warning
  ASSERT_GE(r.out.size(), reset.size());
  EXPECT_EQ(r.out.substr(r.out.size() - reset.size()), reset);
  EXPECT_EQ(r.out.find(reset), r.out.size() - reset.size());  // written once
  // Nothing was erased without an answer.
  EXPECT_TRUE(testing::exists(home / "corvane/.store/somemod/1-0-0.zip"));
}

// The list options are split at single spaces only; the operations that take mod identities never
// see a piece without a mod id, while those that take the plain texts do.
TEST(Corvane, ListOptionsReachTheOperationsAsPiecesOrIdentities) {
  TempDir home;
  const std::string base = home / "corvane";
  auto r = run_corvane({"make-mods", "-m=a:1.0 :2.0  b"}, "", home.path);
  EXPECT_EQ(r.out, reset);
  EXPECT_EQ(r.status, 0);
  for (const char* name : {"a:1.0", ":2.0", "b"}) EXPECT_TRUE(is_dir(base + "/.store/" + name)) << name;

  r = run_corvane({"make-profiles", "-p=x\ty  z "}, "", home.path);
  EXPECT_EQ(r.out, reset);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(is_dir(base + "/x\ty"));
  EXPECT_TRUE(is_dir(base + "/z"));
  EXPECT_FALSE(testing::exists(base + "/x"));

  // Only the piece without a mod id: no identity is left, so occupy-mods has nothing to do.
  r = run_corvane({"occupy-mods", "-m=:2.0"}, "", home.path);
  EXPECT_EQ(r.out, "Usage: corvane occupy-mods [-m=\"MODID[:VERSION]...\"] [OPTION...]\n"
                   "Occupy temporary profile with mods \n" + reset);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// --store, --verbose and --url are parsed and change nothing: they answer no question and
// switch no listing to its raw form.
TEST(Corvane, StoreVerboseAndUrlReachNoOperation) {
  TempDir home;
  const std::string base = home / "corvane";
  fs::create_directories(base + "/.store/alpha");
  testing::write_mod_zip(base + "/.store/alpha/1-0-0.zip", testing::modinfo_json("alpha", "1.0.0"));
  auto r = run_corvane({"make-profiles", "-p=one"}, "", home.path);
  ASSERT_EQ(r.status, 0);

  r = run_corvane({"add-mods", "-S", "-V", "-u=yes", "-p=one", "-m=alpha:9"}, "n\n", home.path);
  EXPECT_EQ(r.out, "Failed to locate given version of alpha\nUse latest instead? [y/N] Added 0/1 mods to one\n" + reset);
  EXPECT_EQ(r.status, 0);
  r = run_corvane({"add-mods", "--store", "x", "-p=one", "-m=alpha"}, "", home.path);
  EXPECT_EQ(r.out, "Added 1/1 mods to one\n" + reset);

  const auto plain = run_corvane({"list-mods", "-p=one"}, "", home.path);
  const auto raw = run_corvane({"list-mods", "-r", "-p=one"}, "", home.path);
  EXPECT_EQ(raw.out, "alpha:1.0.0 " + reset);
  EXPECT_NE(plain.out, raw.out);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"list-mods", "-V", "-p=one"},
                                               {"list-mods", "-S", "-p=one", "-u=r"},
                                               {"list-mods", "--verbose", "--url=-r", "-p=one"}}) {
    SCOPED_TRACE(args[1]);
    r = run_corvane(args, "", home.path);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.err, plain.err);
  }
}

// A mod id that is no single path component is refused before any query, and the refusal is
// reported: the entry point always asks for the report.
TEST(Corvane, GetModsReportsModIdsThatLeaveTheStore) {
  TempDir home;
  const auto r = run_corvane({"get-mods", "-m=a/b .."}, "", home.path);
  EXPECT_EQ(r.out, reset);
  EXPECT_EQ(r.err, testing::warning("Failed to download a/b") + testing::warning("Failed to download .."));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(testing::tree(home / "corvane/.store").empty());
}

// Without --mod, update-mods still reads the headers of the given profiles and warns about
// those it cannot use; a profile without a folder is passed over silently.
TEST(Corvane, UpdateModsReceivesTheProfileList) {
  TempDir home;
  const std::string base = home / "corvane";
  for (const char* folder : {"/.store", "/.current", "/odd/profile", "/odd/mods"})
    fs::create_directories(base + folder);
  const auto before = testing::tree(base);
  const auto r = run_corvane({"update-mods", "-p=odd missing"}, "", home.path);
  EXPECT_EQ(r.out, "Usage: corvane update-mods [OPTION...]\nUpdate mods \n" + reset);
  EXPECT_EQ(r.err, testing::warning("cannot open " + base + "/odd/profile") +
                       testing::warning("Invalid header in " + base + "/odd"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(testing::tree(base), before);
}

TEST(Corvane, AFileWhereTheDataDirectoryShouldBeEndsTheRun) {
  TempDir home;
  testing::write_file(home / "corvane", "not a folder");
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--help", "lm"}, {"get-profiles"}}) {
    const auto r = run_corvane(args, "", home.path);
    EXPECT_EQ(r.out, reset);
    EXPECT_EQ(r.err, "Cannot access data directory\n");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(read_file(home / "corvane"), "not a folder");
}

TEST(Corvane, DataOptionIsAPrefixOfTheDataDirectory) {
  TempDir home, place;
  fs::create_directories(place / "x");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--data=" + (place / "x/")}, place / "x/corvane"},
      {{"--data", place / "x"}, place / "xcorvane"},
      {{"-d" + (place / "y-")}, place / "y-corvane"},
  };
  for (const auto& [args, base] : cases) {
    SCOPED_TRACE(base);
    const auto r = run_corvane(args, "", home.path);
    EXPECT_EQ(r.out, usage_out(Operation::generalHelp));
    EXPECT_EQ(r.status, 0);
    expect_data_dir(base);
  }
  EXPECT_FALSE(testing::exists(home / "corvane"));
}

TEST(Corvane, DataOptionWithAMissingParentCreatesNothing) {
  TempDir home, place;
  const auto r = run_corvane({"--data=" + (place / "typo/")}, "", home.path);
  EXPECT_EQ(r.out, reset);
  EXPECT_EQ(r.err, "Cannot access data directory\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(testing::exists(place / "typo"));
  EXPECT_FALSE(testing::exists(home / "corvane"));
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(Corvane, DefaultDataDirectoryFollowsTheEnvironment) {
  TempDir t;
  fs::create_directories(t / "home");
  fs::create_directories(t / "xdg");
  fs::create_directories(t / "full/.local/share");
  struct Case {
    std::string name;
    std::vector<std::string> env;
    std::string base;
  };
  const std::vector<Case> cases = {
      {"XDG_DATA_HOME set", {"HOME=" + (t / "home"), "XDG_DATA_HOME=" + (t / "xdg")}, t / "xdg/corvane"},
      {"XDG_DATA_HOME empty", {"HOME=" + (t / "home"), "XDG_DATA_HOME="}, t / "home/.local/share/corvane"},
      {"XDG_DATA_HOME unset", {"HOME=" + (t / "full")}, t / "full/.local/share/corvane"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run_corvane({}, "", "", "", c.env);
    EXPECT_EQ(r.out, usage_out(Operation::generalHelp));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    expect_data_dir(c.base);
  }
  EXPECT_FALSE(testing::exists(t / "xdg/.local"));
}

TEST(Corvane, FirstRunInAHomeWithoutLocalShareCreatesItPrivately) {
  TempDir t;
  fs::create_directories(t / "home");
  const auto r = run_corvane({"get-profiles"}, "", "", "", std::vector<std::string>{"HOME=" + (t / "home")});
  EXPECT_EQ(r.out, "WIP\n" + reset);
  EXPECT_EQ(r.status, 0);
  expect_data_dir(t / "home/.local/share/corvane");
  EXPECT_EQ(mode_of(t / "home/.local"), 0700u);
  EXPECT_EQ(mode_of(t / "home/.local/share"), 0700u);
}

// A user's day across operations: two set-ups side by side, the current profile linked to one
// of them, a temporary profile and back. Edits through .current reach the linked profile, and no
// step loses what another profile or the store holds.
TEST(Workflow, TwoProfilesAndTheCurrentProfile) {
  TempDir home, files;
  const std::string base = home / "corvane";
  testing::write_mod_zip(files / "a1.zip", testing::modinfo_json("alpha", "1.0.0"));
  testing::write_mod_zip(files / "a2.zip", testing::modinfo_json("alpha", "1.1.0"));
  testing::write_mod_zip(files / "b.zip", testing::modinfo_json("beta", "2.0.0-rc.1"));
  auto run = [&](const std::vector<std::string>& args, const std::string& input = "") {
    return run_corvane(args, input, home.path);
  };

  auto r = run({"make-profiles", "-p=one two"});
  EXPECT_EQ(r.out, reset);
  r = run({"add-mods", "-p=one", "-f=" + (files / "a1.zip") + " " + (files / "a2.zip") + " " + (files / "b.zip")});
  EXPECT_EQ(r.err, testing::warning("missed 1 entries"));
  EXPECT_EQ(read_file(base + "/one/profile"), "name=one\n[mods]\nalpha=1.0.0\nbeta=2.0.0-rc.1\n");

  // From the store into the other profile: a stored version, the newest, and one not stored.
  r = run({"add-mods", "-p=two", "-m=alpha:1.1.0 beta:9"}, "n\n");
  EXPECT_EQ(r.out, "Failed to locate given version of beta\nUse latest instead? [y/N] Added 1/2 mods to two\n" + reset);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(base + "/two/mods/alpha.zip"), read_file(files / "a2.zip"));
  EXPECT_FALSE(testing::exists(base + "/two/mods/beta.zip"));

  r = run({"list-mods", "-r", "-p=two"});
  EXPECT_EQ(r.out, "alpha:1.1.0 " + reset);

  // Linked: add-mods and remove-mods without a profile edit "one" through the links.
  r = run({"occupy-profiles", "-p=one two"});
  EXPECT_EQ(r.out, reset);
  EXPECT_EQ(testing::link_target(base + "/.current/profile"), base + "/one/profile");
  r = run({"remove-mods", "-m=beta"}, "y\n");
  EXPECT_EQ(r.out, "Remove 1/1 mods from profile .current? [y/N] Erased 1 mod entries\n" + reset);
  EXPECT_EQ(read_file(base + "/one/profile"), "name=one\n[mods]\nalpha=1.0.0\n");
  EXPECT_FALSE(testing::exists(base + "/one/mods/beta.zip"));
  r = run({"add-mods", "--yes", "-m=beta"});
  EXPECT_EQ(r.out, "Added 1/1 mods to .current\n" + reset);
  EXPECT_EQ(read_file(base + "/one/profile"), "name=one\n[mods]\nalpha=1.0.0\nbeta=2.0.0-rc.1\n");
  EXPECT_EQ(testing::link_target(base + "/.current/profile"), base + "/one/profile");
  r = run({"show-profiles"});
  EXPECT_EQ(r.out, "[main]\nname: one\n[mods]\nalpha: 1.0.0      \nbeta:  2.0.0-rc.1 \n" + reset);

  // The active profile is kept, the other one goes.
  r = run({"erase-profiles", "-p=one two"});
  EXPECT_EQ(r.out, "Erased profile two\n" + reset);
  EXPECT_EQ(r.err, testing::warning("cannot erase active profile"));
  const auto one_before = testing::tree(base + "/one");

  // A temporary profile leaves "one" as it was, and occupy-profiles brings it back.
  r = run({"occupy-mods", "-m=alpha"});
  EXPECT_EQ(r.out, reset);
  EXPECT_EQ(read_file(base + "/.current/profile"), "name=\".current\"");
  EXPECT_EQ(read_file(base + "/.current/mods/alpha.zip"), read_file(files / "a2.zip"));
  EXPECT_EQ(testing::tree(base + "/one"), one_before);
  r = run({"occupy-profiles", "-p=one"});
  EXPECT_EQ(testing::link_target(base + "/.current/mods"), base + "/one/mods");
  r = run({"list-mods", "-r"});
  // Directory order: either archive may come first.
  EXPECT_TRUE(r.out == "alpha:1.0.0 beta:2.0.0-rc.1 " + reset || r.out == "beta:2.0.0-rc.1 alpha:1.0.0 " + reset)
      << r.out;

  // Erasing from the store leaves the profile's copies and entries.
  r = run({"erase-mods", "-m=alpha:1.0.0 beta"}, "y\ny\n");
  EXPECT_EQ(r.out, "Erase version 1.0.0 of mod alpha? [y/N] Erase all versions of mod beta? [y/N] " + reset);
  EXPECT_FALSE(testing::exists(base + "/.store/alpha/1-0-0.zip"));
  EXPECT_TRUE(testing::exists(base + "/.store/alpha/1-1-0.zip"));
  EXPECT_FALSE(testing::exists(base + "/.store/beta"));
  EXPECT_EQ(testing::tree(base + "/one"), one_before);
}

// A header exported and edited by hand (comments, CR LF, a byte order mark) installs byte for
// byte, is read as written, and remove-mods deletes exactly the lines of its entries.
TEST(Workflow, HandEditedHeader) {
  TempDir home, files;
  const std::string base = home / "corvane";
  const std::string text =
      "\xef\xbb\xbf# my server\r\nname = \"Server\" ; note\r\n\r\n[mods]\r\n; pinned\r\n"
      "alpha=1.0.0 # keep\r\nbeta = 2.0.0\r\n[other]\r\nx=\"y z\"\r\n";
  testing::write_file(files / "exported", text);
  auto r = run_corvane({"add-profiles", "-f=" + (files / "exported")}, "", home.path);
  EXPECT_EQ(r.out, reset);
  EXPECT_EQ(read_file(base + "/Server/profile"), text);
  r = run_corvane({"list-profiles"}, "", home.path);
  EXPECT_EQ(r.out, "Server\n" + reset);
  r = run_corvane({"show-profiles", "-p=Server"}, "", home.path);
  EXPECT_EQ(r.out, "[main]\nname: Server\n[mods]\nalpha: 1.0.0 \nbeta:  2.0.0 \n" + reset);

  testing::write_file(base + "/Server/mods/alpha.zip", "");
  r = run_corvane({"remove-mods", "-y", "-p=Server", "-m=alpha"}, "", home.path);
  EXPECT_EQ(r.out, "Erased 1 mod entries\n" + reset);
  EXPECT_EQ(read_file(base + "/Server/profile"),
            "\xef\xbb\xbf# my server\nname = \"Server\" ; note\n\n[mods]\n; pinned\nbeta = 2.0.0\n[other]\nx=\"y z\"\n");
}

TEST(Output, StandardOutputThatCannotBeWrittenFailsTheRun) {
  struct Case {
    testing::Stdout output;
    std::string err;
  };
  const std::vector<Case> cases = {
      {testing::Stdout::full, "cannot write to standard output: No space left on device\n"},
      {testing::Stdout::closed, "cannot write to standard output: Bad file descriptor\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    testing::DataHome h;
    h.profile("one", "name=one", {});
    testing::Child child = testing::spawn_corvane({"list-profiles"}, h.home.path, "", c.output);
    testing::RunResult done = testing::wait_corvane(child);
    EXPECT_EQ(done.err, c.err);
    EXPECT_EQ(done.status, 1);
  }
}

TEST(Output, ClosedStandardOutputIsNotReusedForFiles) {
  // With descriptor 1 closed, the first file opened would take its number and receive the output.
  testing::DataHome h;
  testing::TempDir files;
  testing::write_mod_zip(files / "a.zip", testing::modinfo_json("a", "1.0.0"));
  h.profile("p", "name=p", {});
  testing::Child child = testing::spawn_corvane({"add-mods", "-p=p", "-f=" + (files / "a.zip")}, h.home.path, "",
                                                testing::Stdout::closed);
  testing::RunResult done = testing::wait_corvane(child);
  EXPECT_EQ(done.status, 1);
  EXPECT_EQ(read_file(h / "p/profile"), "name=p\n[mods]\na=1.0.0\n");
  EXPECT_EQ(read_file(h / "p/mods/a.zip"), read_file(files / "a.zip"));
}

TEST(Output, ClosedPipeStillEndsTheRunBySigpipe) {
  testing::DataHome h;
  h.profile("one", "name=one", {});
  testing::Child child = testing::spawn_corvane({"list-profiles"}, h.home.path, "", testing::Stdout::broken_pipe);
  testing::RunResult done = testing::wait_corvane(child);
  EXPECT_EQ(done.status, 128 + SIGPIPE);
  EXPECT_EQ(done.err, "");
}

TEST(Answers, AHugeAnswerLineIsReadInBoundedMemory) {
  testing::DataHome h;
  h.stored("a", "1.0.0");
  // "y" and 50 MiB of blanks: yes once trimmed, but far over the longest answer, so the default.
  testing::TempDir files;
  {
    std::ofstream in(files / "answer", std::ios::binary);
    in << 'y';
    const std::string blanks(1u << 20, ' ');
    for (int i = 0; i < 50; ++i) in << blanks;
    in << '\n';
  }
  testing::Child child =
      testing::spawn_corvane({"erase-mods", "-m=a"}, h.home.path, "", testing::Stdout::file, files / "answer");
  testing::RunResult done = testing::wait_corvane(child);
  EXPECT_EQ(done.out, "Erase all versions of mod a? [y/N] " + reset);
  EXPECT_EQ(done.status, 0);
  EXPECT_TRUE(testing::exists(h / ".store/a/1-0-0.zip"));
  if (!testing::sanitized()) {
    EXPECT_LT(done.peak_kib, 24 * 1024);
  }
}

// A lock held on the data directory by this test, as another run would hold it.
struct HeldLock {
  int fd;
  HeldLock(const std::string& dir, int mode) : fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_EQ(flock(fd, mode | LOCK_NB), 0);
  }
  ~HeldLock() { close(fd); }
};

// Waits up to two seconds for the run to say it waits; true when it did and is still waiting.
bool says_it_waits(const testing::Child& child, const std::string& line) {
  for (int i = 0; i < 200; ++i) {
    if (testing::error_so_far(child) == line) return testing::still_running(child);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Lock, WritersWaitForAnyRunAndReadersOnlyForWriters) {
  struct Case {
    int held;
    std::vector<std::string> args;
    bool waits;
  };
  const std::vector<Case> cases = {
      {LOCK_EX, {"list-profiles"}, true},  {LOCK_EX, {"make-profiles", "-p=x"}, true},
      {LOCK_SH, {"make-profiles", "-p=x"}, true}, {LOCK_SH, {"list-profiles"}, false},
      {LOCK_SH, {"show-profiles", "-p=one"}, false}, {LOCK_SH, {"--help"}, false},
      {LOCK_SH, {"occupy-profiles", "-p=one"}, true}, {LOCK_SH, {"add-mods", "--help"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.held == LOCK_EX ? " beside a writer" : " beside a reader"));
    testing::DataHome h;
    h.profile("one", "name=one", {});
    const std::string waiting = "Waiting for another corvane run on the data directory " + h.data + "\n";
    auto lock = std::make_unique<HeldLock>(h.data, c.held);
    testing::Child child = testing::spawn_corvane(c.args, h.home.path);
    if (c.waits) {
      EXPECT_TRUE(says_it_waits(child, waiting));
      // Nothing was done while it waited.
      EXPECT_FALSE(testing::exists(h / "x"));
    }
    lock.reset();
    testing::RunResult done = testing::wait_corvane(child);
    EXPECT_EQ(done.err, c.waits ? waiting : "");
    EXPECT_EQ(done.status, 0);
  }
}

// Runs started together end as some sequence of them would: no update of one is lost to another.
TEST(Lock, ParallelRunsLoseNoUpdates) {
  constexpr int trials = 25;
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    testing::DataHome h;
    for (const char* id : {"a", "b", "c", "d", "e"}) h.stored(id, "1.0.0");
    h.profile("p", "name=p\n[mods]\ne=1.0.0\n", {"e"});
    h.profile("q", "name=q", {});

    // Two, then four add-mods on one profile, and an add beside a remove of another entry.
    auto two = testing::run_together({{"add-mods", "-p=p", "-m=a:1.0.0"}, {"add-mods", "-p=p", "-m=b:1.0.0"}},
                                      h.home.path);
    auto four = testing::run_together({{"add-mods", "-p=q", "-m=a:1.0.0"},
                                       {"add-mods", "-p=q", "-m=b:1.0.0"},
                                       {"add-mods", "-p=q", "-m=c:1.0.0"},
                                       {"add-mods", "-p=q", "-m=d:1.0.0"}},
                                      h.home.path);
    auto beside = testing::run_together({{"add-mods", "-p=p", "-m=c:1.0.0"}, {"remove-mods", "-y", "-p=p", "-m=e"}},
                                        h.home.path);
    for (const auto& r : two) EXPECT_EQ(r.status, 0) << r.err;
    for (const auto& r : four) EXPECT_EQ(r.status, 0) << r.err;
    for (const auto& r : beside) EXPECT_EQ(r.status, 0) << r.err;
    const std::string p = read_file(h / "p/profile");
    const std::string q = read_file(h / "q/profile");
    for (const char* entry : {"a=1.0.0\n", "b=1.0.0\n", "c=1.0.0\n"})
      EXPECT_NE(p.find(entry), std::string::npos) << entry << " missing from\n" << p;
    EXPECT_EQ(p.find("e=1.0.0"), std::string::npos) << p;
    EXPECT_FALSE(testing::exists(h / "p/mods/e.zip"));
    for (const char* entry : {"a=1.0.0\n", "b=1.0.0\n", "c=1.0.0\n", "d=1.0.0\n"})
      EXPECT_NE(q.find(entry), std::string::npos) << entry << " missing from\n" << q;

    // Two occupy-profiles: .current is linked to one of them, whole.
    auto occupy = testing::run_together({{"occupy-profiles", "-p=p"}, {"occupy-profiles", "-p=q"}}, h.home.path);
    for (const auto& r : occupy) EXPECT_EQ(r.status, 0) << r.err;
    const auto current = testing::tree(h / ".current");
    auto linked_to = [&](const std::string& name) {
      return std::vector<std::string>{"configs -> " + h.data + "/" + name + "/configs",
                                      "mods -> " + h.data + "/" + name + "/mods",
                                      "profile -> " + h.data + "/" + name + "/profile"};
    };
    EXPECT_TRUE(current == linked_to("p") || current == linked_to("q")) << ::testing::PrintToString(current);
  }
}

// Listings share the lock, and each may make the missing header of a fresh .current.
TEST(Lock, ReadersSideBySideMakeTheSameMissingHeader) {
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    testing::DataHome h;
    auto runs = testing::run_together({{"list-mods"}, {"list-mods"}, {"list-mods"}, {"list-mods"}}, h.home.path);
    for (const auto& r : runs) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
    }
    EXPECT_EQ(read_file(h / ".current/profile"), "");
    EXPECT_EQ(testing::tree(h / ".current"), (std::vector<std::string>{"mods/", "profile = "}));
  }
}

}  // namespace
}  // namespace corvane
