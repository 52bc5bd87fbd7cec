// Runs on a full disk: each writing command ends with success or an error naming what it could
// not write, never with a cut archive under a final name, a header that lost entries or a
// leftover; with room again the same commands finish the work.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "global.hpp"
#include "support/editops_support.hpp"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

struct Step {
  std::vector<std::string> args;
  bool frees_room = false;  // it deletes files, which may leave room for its own writes
};

// Every file below the data directory that is a program's temporary, or an archive whose bytes
// are none of the given ones.
std::vector<std::string> damage(const std::string& data, const std::vector<std::string>& archives) {
  std::vector<std::string> found;
  for (auto it = fs::recursive_directory_iterator(data); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (global::temporary_name(name)) found.push_back("temporary " + it->path().string());
    if (it->is_symlink() || !it->is_regular_file() || it->path().extension() != ".zip") continue;
    const std::string bytes = read_file(it->path().string());
    bool known = false;
    for (const std::string& archive : archives) known = known || bytes == archive;
    if (!known) found.push_back("cut " + it->path().string());
  }
  return found;
}

TEST(FullDisk, EveryCommandEndsCleanlyAndARerunWithRoomFinishes) {
  DataHome h;
  SmallDisk disk(h.data, "1m");
  if (!disk.mounted) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  fs::create_directories(h / ".store");
  fs::create_directories(h / ".current");
  std::vector<std::string> archives;
  for (const char* id : {"a", "b"}) archives.push_back(read_file(h.stored(id, "1.0.0")));
  h.profile("p", "name=p\n[mods]\nx=1.0.0\n", {"x"});
  archives.push_back(read_file(h / "p/mods/x.zip"));
  h.profile("q", "name=q\n", {});
  for (const char* id : {"c", "d"}) {
    write_mod_zip(h.home / id + ".zip", modinfo_json(id, "1.0.0"));
    archives.push_back(read_file(h.home / id + ".zip"));
  }
  const std::vector<Step> steps = {
      {{"add-mods", "-p=p", "-f=" + h.home / "c.zip" + " " + h.home / "d.zip"}},
      {{"add-mods", "-p=q", "-m=a b"}},
      {{"occupy-mods", "-m=a b"}},
      {{"make-profiles", "-p=r"}},
      {{"make-mods", "-m=m"}},
      {{"remove-mods", "-p=p", "-m=x", "--yes"}, true},
  };

  disk.fill();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.args[0] + " on a full disk");
    const std::string p = read_file(h / "p/profile");
    const std::string q = read_file(h / "q/profile");
    RunResult r = h.run(step.args);
    EXPECT_EQ(damage(h.data, archives), std::vector<std::string>{});
    if (step.frees_room && r.status == 0) continue;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("cannot ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(h.data), std::string::npos) << r.err;
    // A header is rewritten whole or not at all.
    EXPECT_EQ(read_file(h / "p/profile"), p);
    EXPECT_EQ(read_file(h / "q/profile"), q);
  }

  disk.make_room();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.args[0] + " with room again");
    RunResult r = h.run(step.args);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(damage(h.data, archives), std::vector<std::string>{});
  EXPECT_EQ(read_file(h / "p/profile"), "name=p\n[mods]\nc=1.0.0\nd=1.0.0\n");
  EXPECT_EQ(read_file(h / "q/profile"), "name=q\n[mods]\na=1.0.0\nb=1.0.0\n");
  for (const char* file : {"p/mods/c.zip", "p/mods/d.zip", "q/mods/a.zip", "q/mods/b.zip", ".current/mods/a.zip",
                           ".current/mods/b.zip", "r/profile", ".store/m/modinfo.json"})
    EXPECT_TRUE(exists(h / file)) << file;
  EXPECT_FALSE(exists(h / "p/mods/x.zip"));
  RunResult listed = h.run({"list-mods", "-p=p q"});
  EXPECT_EQ(listed.err, "");
  listed = h.run({"list-profiles"});
  EXPECT_EQ(listed.err, "");
}

}  // namespace
}  // namespace corvane::testing
