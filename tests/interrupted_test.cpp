// Writes cut short by a signal: a copy into a profile and a download into the store leave at
// most one temporary file behind, none when the run could clean up, and nothing that a later
// run warns about.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "global.hpp"
#include "http.hpp"
#include "support/editops_support.hpp"
#include "support/https_server.hpp"
#include "support/process.hpp"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Waits up to ten seconds for the file to exist with some bytes in it; false if the process
// `pid` ended first or the time ran out.
bool partly_written(const std::string& path, pid_t pid) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return true;
    if (!still_running(pid)) return false;
  }
  return false;
}

// A store holding mod "big" as 32 MiB of bytes, copied slowly enough to be caught halfway.
struct BigCopy {
  DataHome h;
  std::string stored;
  std::string temp;
  BigCopy() {
    h.profile("p", "name=p", {});
    stored = h.stored("big", "1.0.0");
    std::string bytes(32u << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    write_file(stored, bytes);
    temp = global::temporary_path(h / "p/mods/big.zip");
  }
  // add-mods of "big", ended by the signal while the copy is under way; its exit status.
  int interrupted_add(int signal) {
    Child child = spawn_corvane({"add-mods", "-p=p", "-m=big"}, h.home.path);
    const bool caught = partly_written(temp, child.pid);
    if (caught) ::kill(child.pid, signal);
    const int status = wait_corvane(child).status;
    EXPECT_TRUE(caught) << "the copy ended before it could be interrupted";
    return status;
  }
};

TEST(InterruptedCopy, SigintOrSigtermRemovesTheTemporaryFile) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    BigCopy f;
    EXPECT_EQ(f.interrupted_add(signal), 128 + signal);
    EXPECT_EQ(names_in(f.h / "p/mods"), std::vector<std::string>{});
    EXPECT_EQ(read_file(f.h / "p/profile"), "name=p");
  }
}

TEST(InterruptedCopy, KilledCopiesLeaveOneLeftoverThatTheNextRunClearsWithoutWarnings) {
  BigCopy f;
  for (int kill = 0; kill < 2; ++kill) {
    EXPECT_EQ(f.interrupted_add(SIGKILL), 128 + SIGKILL);
    // The final name never holds part of a copy; the one leftover sits at the temporary name.
    EXPECT_EQ(names_in(f.h / "p/mods"), std::vector<std::string>{".big.zip.corvane-tmp"});
  }
  RunResult listed = f.h.run({"list-mods", "-p=p"});
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out.find("corvane-tmp"), std::string::npos) << listed.out;

  RunResult again = f.h.run({"add-mods", "-p=p", "-m=big"});
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(names_in(f.h / "p/mods"), std::vector<std::string>{"big.zip"});
  EXPECT_TRUE(read_file(f.h / "p/mods/big.zip") == read_file(f.stored));
}

// The download runs in a child forked before the server starts its threads; the child learns the
// server's port through a pipe.
TEST(InterruptedDownload, SigintOrSigtermRemovesTheTemporaryFile) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    const TestCerts& certs = shared_certs();
    TempDir store;
    const std::string file = store / "1-0-0.zip";
    int port_pipe[2];
    ASSERT_EQ(pipe(port_pipe), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(port_pipe[1]);
      int port = 0;
      if (read(port_pipe[0], &port, sizeof port) != static_cast<ssize_t>(sizeof port)) _exit(2);
      http::settings().ca_locations = {certs.ca_file};
      bool ok = http::http_download("https://127.0.0.1:" + std::to_string(port) + "/download/1", file, 5);
      _exit(ok ? 0 : 1);
    }
    close(port_pipe[0]);
    HttpsServer server(certs);
    Answer slow;
    slow.generated = 8u << 20;
    slow.block = 16 << 10;
    slow.block_delay_ms = 5;
    server.on("/download/1", slow);
    ASSERT_EQ(write(port_pipe[1], &server.port, sizeof server.port), static_cast<ssize_t>(sizeof server.port));
    close(port_pipe[1]);

    const bool caught = partly_written(global::temporary_path(file), pid);
    if (caught) ::kill(pid, signal);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    EXPECT_TRUE(caught) << "the download ended before it could be interrupted";
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == signal) << wstatus;
    EXPECT_EQ(names_in(store.path), std::vector<std::string>{});
  }
}

// add-mods of many stored mods, whose copies are made durable together and only then renamed.
struct BatchedAdd {
  static constexpr int count = 40;
  DataHome h;
  std::string ids;
  std::vector<std::string> stored;
  const std::string header = "name=p\n[mods]\nold=1.0.0\n";
  BatchedAdd() {
    h.profile("p", header, {"old"});
    for (int n = 0; n < count; ++n) {
      const std::string id = "m" + std::to_string(n);
      stored.push_back(h.stored(id, "1.0.0"));
      // Each archive its own bytes, large enough that copying them all takes a while.
      write_file(stored.back(), std::string(64 << 10, static_cast<char>('a' + n % 26)) + id);
      ids += id + " ";
    }
  }
  std::vector<std::string> args() const { return {"add-mods", "-p=p", "-m=" + ids}; }
  void reset_profile() const {
    for (int n = 0; n < count; ++n) fs::remove(h / ("p/mods/m" + std::to_string(n) + ".zip"));
    for (const std::string& name : names_in(h / "p/mods"))
      if (global::temporary_name(name)) fs::remove(h / ("p/mods/" + name));
    fs::remove(global::temporary_path(h / "p/profile"));
    write_file(h / "p/profile", header);
  }
};

// What a profile's mods folder shows of a run under way.
struct Progress {
  int temporaries = 0;  // archives written to their temporary names so far
  int placed = 0;       // archives renamed into place
  bool header_temporary = false;
};

Progress progress_of(const DataHome& h) {
  Progress p;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(h / "p/mods", ec)) {
    const std::string name = entry.path().filename().string();
    if (name == "old.zip") continue;
    if (global::temporary_name(name)) {
      ++p.temporaries;
    } else {
      ++p.placed;
    }
  }
  p.header_temporary = fs::exists(global::temporary_path(h / "p/profile"), ec);
  return p;
}

TEST(InterruptedBatch, EveryFinalNameIsWholeWhereverTheRunIsKilled) {
  BatchedAdd f;
  ASSERT_EQ(f.h.run(f.args()).status, 0);
  const std::string full_header = read_file(f.h / "p/profile");
  ASSERT_NE(full_header, f.header);
  const std::string old_bytes = read_file(f.h / "p/mods/old.zip");

  constexpr int all = BatchedAdd::count;
  struct Moment {
    std::string label;
    std::function<bool(const Progress&)> reached;
  };
  const std::vector<Moment> moments = {
      {"at the first copy", [](const Progress& p) { return p.temporaries >= 1; }},
      {"halfway through the copies", [](const Progress& p) { return p.temporaries >= all / 2; }},
      {"with every copy written", [](const Progress& p) { return p.temporaries >= all; }},
      {"at the first rename", [](const Progress& p) { return p.placed >= 1; }},
      {"halfway through the renames", [](const Progress& p) { return p.placed >= all / 2; }},
      {"while the header is written", [](const Progress& p) { return p.header_temporary; }},
  };
  for (const auto& moment : moments) {
    for (int signal : {SIGKILL, SIGINT}) {
      SCOPED_TRACE(std::string(strsignal(signal)) + " " + moment.label);
      f.reset_profile();
      Child child = spawn_corvane(f.args(), f.h.home.path);
      while (still_running(child) && !moment.reached(progress_of(f.h))) {
      }
      ::kill(child.pid, signal);
      const int status = wait_corvane(child).status;

      const std::string now = read_file(f.h / "p/profile");
      EXPECT_TRUE(now == f.header || now == full_header) << now;
      EXPECT_EQ(read_file(f.h / "p/mods/old.zip"), old_bytes);
      int placed = 0;
      for (const std::string& name : names_in(f.h / "p/mods")) {
        if (name == "old.zip") continue;
        if (global::temporary_name(name)) {
          // Only a run that could not clean up leaves its temporary files, one per target.
          EXPECT_EQ(signal, SIGKILL) << name;
          continue;
        }
        EXPECT_EQ(read_file(f.h / ("p/mods/" + name)), read_file(f.stored[std::stoul(name.substr(1))])) << name;
        ++placed;
      }
      // The header lists the new mods only once all of their archives are in place.
      if (now == full_header) {
        EXPECT_EQ(placed, all);
      }
      if (status == 0) {
        EXPECT_EQ(now, full_header);
      }
    }
  }

  // A run to its end clears whatever temporary files a killed one left and places every archive.
  f.reset_profile();
  Child killed = spawn_corvane(f.args(), f.h.home.path);
  while (still_running(killed) && progress_of(f.h).temporaries < all / 2) {
  }
  ::kill(killed.pid, SIGKILL);
  wait_corvane(killed);
  RunResult again = f.h.run(f.args());
  EXPECT_EQ(again.status, 0);
  for (const std::string& name : names_in(f.h / "p/mods")) EXPECT_FALSE(global::temporary_name(name)) << name;
  EXPECT_EQ(names_in(f.h / "p/mods").size(), static_cast<std::size_t>(all + 1));
}

TEST(InterruptedBatch, AnErrorMidwayStillPlacesTheCopiesMadeBeforeIt) {
  BatchedAdd f;
  // The second mod asks a question that standard input never answers: the run ends there.
  RunResult r = f.h.run({"add-mods", "-p=p", "-m=m0 m1:9.9.9 m2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(names_in(f.h / "p/mods"), (std::vector<std::string>{"m0.zip", "old.zip"}));
  EXPECT_EQ(read_file(f.h / "p/mods/m0.zip"), read_file(f.stored[0]));
}

}  // namespace
}  // namespace corvane::testing
