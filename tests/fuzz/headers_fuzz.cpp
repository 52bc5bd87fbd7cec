// Profile headers made of any bytes: reading, removing and entering mods never crash; a
// header that loaded before still loads afterwards, holding every entry it held that was not
// removed; one that holds a NUL byte is left as it was, and entering mods leaves one with a
// syntax error alone.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cfg.hpp"
#include "fuzz_support.hpp"
#include "headers.hpp"
#include "types/version.hpp"

using namespace corvane;

namespace {

using Entries = std::map<std::pair<std::string, std::string>, std::string>;

Entries entries(const cfg::Document& doc) {
  Entries all;
  for (const cfg::Section& section : doc.sections)
    for (const cfg::Entry& entry : section.entries) all[{section.name, entry.key}] = entry.value;
  return all;
}

std::string header_text(const std::string& path) { return cfg::read_bytes(path).value_or("<unreadable>"); }

// The header as a document; loading it with an error breaks the law.
Entries load_clean(const std::string& path, std::string_view step) {
  cfg::Loaded loaded = cfg::load(path);
  if (loaded.error) fuzz::fail(std::string("the header still loads after ") + std::string(step), header_text(path));
  return entries(loaded.doc);
}

[[noreturn]] void fail_changed(std::string_view step, const std::string& before, const std::string& path) {
  fuzz::fail(std::string("a header that holds a NUL byte or a syntax error is left as it was by ") + std::string(step),
             "before:\n" + before + "\nafter:\n" + header_text(path));
}

// Every entry of `before` is in `after` with its value, but for removed mods, which are gone,
// and for entered mods, whose empty value may have been filled in.
void expect_kept(const Entries& before, const Entries& after, const std::set<std::string>& removed,
                 const std::set<std::string>& entered, std::string_view step, const std::string& path) {
  for (const auto& [where, value] : before) {
    const bool in_mods = where.first == "mods";
    auto found = after.find(where);
    if (in_mods && removed.count(where.second)) {
      if (found != after.end())
        fuzz::fail(std::string("a removed mod is gone after ") + std::string(step),
                   where.second + "\n" + header_text(path));
      continue;
    }
    if (found == after.end())
      fuzz::fail(std::string("every other entry is kept by ") + std::string(step),
                 "[" + where.first + "] " + where.second + "\n" + header_text(path));
    const bool filled = in_mods && value.empty() && entered.count(where.second);
    if (found->second != value && !filled)
      fuzz::fail(std::string("every other entry keeps its value through ") + std::string(step),
                 "[" + where.first + "] " + where.second + " = " + value + " -> " + found->second + "\n" +
                     header_text(path));
  }
}

// Removes the mods and checks the law; returns the entries left.
Entries remove(const std::string& dir, const std::string& path, const Entries& before,
               const std::vector<std::string>& ids, std::string_view step) {
  headers::remove_mods(dir, ids, true);
  Entries after = load_clean(path, step);
  expect_kept(before, after, std::set<std::string>(ids.begin(), ids.end()), {}, step, path);
  return after;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quieted = (fuzz::quiet(), true);
  (void)quieted;
  static const std::string dir = fuzz::scratch() + "/profile";
  static const bool made = ::mkdir(dir.c_str(), 0700) == 0;
  if (!made) fuzz::fail("the scratch profile folder can be made", dir);
  const std::string path = dir + "/profile";
  const std::string input = fuzz::bytes(data, size);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << input;
  }

  headers::read(path, true);
  cfg::Reader reader(input, path);
  cfg::Loaded original = cfg::load(reader);
  // Reading stops at a NUL byte, so a rewrite would lose what follows it: both edits leave
  // such a header as it is.
  if (input.find('\0') != std::string::npos) {
    std::vector<std::string> listed = {"a"};
    for (const auto& [where, value] : entries(original.doc))
      if (where.first == "mods") listed.push_back(where.second);
    headers::remove_mods(dir, listed, true);
    if (header_text(path) != input) fail_changed("removing mods", input, path);
    headers::add_mods(dir, {ModUnion{"a", version::extract_version("1.0.0"), true}}, false);
    if (header_text(path) != input) fail_changed("entering mods", input, path);
    return 0;
  }
  // Removing cuts entries before a syntax error, which may take the error with them;
  // entering leaves a header that still has one alone.
  if (original.error) {
    headers::remove_mods(dir, {"a", "mods", ""}, true);
    const std::string removed = header_text(path);
    const bool still_broken = cfg::load(path).error;
    headers::add_mods(dir, {ModUnion{"a", version::extract_version("1.0.0"), true}}, false);
    if (still_broken && header_text(path) != removed) fail_changed("entering mods", removed, path);
    return 0;
  }
  const Entries before = entries(original.doc);

  // Which listed mods go first and which later depends on the input, so both kinds of place
  // in a header get tried.
  std::vector<std::string> first, later;
  std::size_t index = size % 2;
  for (const auto& [where, value] : before) {
    // The document keeps options as keys beginning with "--"; they are no mods.
    if (where.first != "mods" || where.second.starts_with("--")) continue;
    (index++ % 2 ? later : first).push_back(where.second);
  }
  // Not in [mods], or nowhere: these remove nothing.
  first.push_back("name");
  first.push_back("fuzz.absent");

  const Entries kept = remove(dir, path, before, first, "removing mods");

  // Entered again, entered new, and listed already (which changes nothing).
  std::vector<ModUnion> mods;
  std::set<std::string> entered;
  for (const std::string& id : first) {
    mods.push_back(ModUnion{id, version::extract_version("1.0.0"), true});
    entered.insert(id);
  }
  for (const std::string& id : later) {
    mods.push_back(ModUnion{id, version::extract_version("9.9.9"), true});
    entered.insert(id);
  }
  mods.push_back(ModUnion{"fuzz.added", version::extract_version("1.2.3-rc.4"), true});
  entered.insert("fuzz.added");
  headers::add_mods(dir, mods, false);
  Entries added = load_clean(path, "entering mods");
  expect_kept(kept, added, {}, entered, "entering mods", path);
  for (const ModUnion& mod : mods) {
    auto found = added.find({"mods", mod.modid});
    if (found == added.end() || found->second.empty())
      fuzz::fail("an entered mod is listed with a version", mod.modid + "\n" + header_text(path));
  }

  later.push_back("fuzz.added");
  remove(dir, path, added, later, "removing entered mods");
  return 0;
}
