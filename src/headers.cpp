#include "headers.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "cfg.hpp"
#include "global.hpp"
#include "types/version.hpp"

namespace corvane::headers {

namespace {

std::string header_path(const std::string& profile_dir) { return global::join(profile_dir, "profile"); }

// Opens for reading and writing without creating or truncating, as a check that both are allowed.
bool open_rw(const std::string& path) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  return file.is_open();
}

// One line of a header file, without its line break.
struct Line {
  std::size_t start = 0;
  std::string text;
  bool deleted = false;
};

// Splits at LF, CR and CR LF; `final_break` tells whether the last line had one.
std::vector<Line> split_lines(const std::string& text, bool& final_break) {
  std::vector<Line> lines;
  final_break = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(Line{start, text.substr(start, i - start), false});
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) {
    lines.push_back(Line{start, text.substr(start), false});
  } else {
    final_break = !text.empty();
  }
  return lines;
}

// The line index and the column of a byte offset.
std::pair<std::size_t, std::size_t> locate(const std::vector<Line>& lines, std::size_t offset) {
  auto after = std::upper_bound(lines.begin(), lines.end(), offset,
                                [](std::size_t o, const Line& line) { return o < line.start; });
  std::size_t index = static_cast<std::size_t>(after - lines.begin()) - 1;
  return {index, offset - lines[index].start};
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// True when the rest of a line holds only blanks and perhaps a comment.
bool nothing_after(std::string_view rest) {
  for (char c : rest) {
    if (c == '#' || c == ';') return true;
    if (!blank(c)) return false;
  }
  return true;
}

bool nothing_before(std::string_view head) {
  return std::all_of(head.begin(), head.end(), [](char c) { return blank(c); });
}

}  // namespace

ProfileHeader read(const std::string& path, bool report) {
  ProfileHeader header;
  std::optional<std::string> bytes = cfg::read_bytes(path);
  if (!bytes) {
    if (report) global::warn({"cannot open ", path});
    return header;
  }
  cfg::Reader reader(std::move(*bytes), path);
  header.valid = true;
  std::string section;
  while (true) {
    cfg::CfgEvent event = reader.next();
    switch (event.kind) {
      case cfg::EventKind::cfgEof:
        return header;
      case cfg::EventKind::cfgError:
        // Reading goes on, so the entries after an error still count.
        std::cout << event.msg << '\n';
        header.valid = false;
        break;
      case cfg::EventKind::cfgSectionStart:
        section = std::move(event.section);
        break;
      case cfg::EventKind::cfgKeyValuePair:
        if (section.empty() && event.key == "name") {
          header.name = std::move(event.value);
        } else if (section == "mods") {
          header.mods.push_back(ModUnion{event.key, version::extract_version(event.value), false});
        }
        break;
      case cfg::EventKind::cfgOption:
        break;
    }
  }
}

ProfileHeader read(const std::filesystem::path& path, bool report) { return read(path.string(), report); }

void make(const std::string& profile_dir, const std::string& name) {
  std::string path = header_path(profile_dir);
  if (global::file_exists(path)) return;
  std::string text = "name=\"";
  for (char c : name) {
    switch (c) {
      case '\\': text += "\\\\"; break;
      case '"': text += "\\\""; break;
      case '\r': text += "\\r"; break;
      case '\n': text += "\\n"; break;
      default: text += c;
    }
  }
  text += '"';
  global::write_whole(path, text);
}

std::int64_t add_mods(const std::string& profile_dir, const std::vector<ModUnion>& mods, bool /*unused*/) {
  return add_mods(profile_dir, mods, HeldVersion());
}

std::int64_t add_mods(const std::string& profile_dir, const std::vector<ModUnion>& mods, const HeldVersion& held) {
  std::string path = header_path(profile_dir);
  cfg::Loaded loaded = cfg::load(path);
  // A damaged header is left for the user to repair; rewriting it would drop what follows the
  // error, or the bytes after a NUL, where reading stops.
  if (loaded.error || loaded.cut) return 0;
  std::int64_t count = 0;
  for (const ModUnion& mod : mods) {
    if (!cfg::value(loaded.doc, "mods", mod.modid, "").empty()) continue;
    if (mod.version) {
      cfg::set(loaded.doc, "mods", mod.modid, version::to_string(*mod.version));
      ++count;
    } else if (held) {
      std::optional<Version> version = held(mod.modid);
      if (version) cfg::set(loaded.doc, "mods", mod.modid, version::to_string(*version));
    }
  }
  cfg::write(loaded.doc, path);
  return count;
}

namespace {

// The header's bytes for an edit, or nothing (after the warning, when `report` is set) when
// there is no header, and nothing when it holds a NUL byte: reading stops there, so a rewrite
// would lose what follows it. A header that is there but cannot be rewritten ends the run:
// going on would report the entries erased while the file still lists them.
std::optional<std::string> bytes_to_edit(const std::string& path, bool report) {
  if (!global::file_exists(path)) {
    if (report) global::warn({"cannot open ", path});
    return std::nullopt;
  }
  std::optional<std::string> bytes;
  if (open_rw(path)) bytes = cfg::read_bytes(path);
  if (!bytes) throw Error("cannot open: " + path);
  if (bytes->find('\0') != std::string::npos) return std::nullopt;
  return bytes;
}

// The header text without the lines of the [mods] entries of these mod ids, up to the first
// syntax error; `matched_count` counts the entries.
std::string without_mods(const std::string& bytes, const std::string& path, const std::vector<std::string>& modids,
                         bool report, std::int64_t& matched_count) {
  const std::unordered_set<std::string_view> wanted(modids.begin(), modids.end());
  // The byte ranges of the matching entries, up to the first error.
  std::vector<std::pair<std::size_t, std::size_t>> matched;
  cfg::Reader reader(bytes, path);
  std::string section;
  for (bool more = true; more;) {
    cfg::CfgEvent event = reader.next();
    switch (event.kind) {
      case cfg::EventKind::cfgEof:
        more = false;
        break;
      case cfg::EventKind::cfgError:
        if (report) std::cout << event.msg << '\n';
        more = false;
        break;
      case cfg::EventKind::cfgSectionStart:
        section = std::move(event.section);
        break;
      case cfg::EventKind::cfgKeyValuePair:
        if (section == "mods" && wanted.contains(event.key)) {
          matched.emplace_back(event.begin, event.end);
        }
        break;
      case cfg::EventKind::cfgOption:
        break;
    }
  }

  bool final_break = false;
  std::vector<Line> lines = split_lines(bytes, final_break);
  // Last first, so that cutting one entry leaves the columns of the earlier ones valid.
  for (auto it = matched.rbegin(); it != matched.rend(); ++it) {
    auto [first, from] = locate(lines, it->first);
    auto [last, to] = locate(lines, it->second);
    std::string head = lines[first].text.substr(0, from);
    std::string tail = lines[last].text.substr(to);
    for (std::size_t i = first + 1; i <= last; ++i) lines[i].deleted = true;
    if (nothing_before(head) && nothing_after(tail)) {
      // The usual case: the entry has its lines to itself.
      lines[first].deleted = true;
      continue;
    }
    // The entry shares a line with a heading or another entry: cut out only the entry. With
    // tokens on both sides, a line break keeps them apart: a blank would not stop a bare word
    // before it from running on into the word after it.
    bool apart = !nothing_before(head) && !nothing_after(tail);
    lines[first].text = head + (apart ? "\n" : "") + tail;
  }

  std::string out;
  bool any = false;
  for (const Line& line : lines) {
    if (line.deleted) continue;
    if (any) out += '\n';
    out += line.text;
    any = true;
  }
  if (any && final_break) out += '\n';
  matched_count = static_cast<std::int64_t>(matched.size());
  return out;
}

}  // namespace

std::int64_t remove_mods(const std::string& profile_dir, const std::vector<std::string>& modids, bool report) {
  std::string path = header_path(profile_dir);
  std::optional<std::string> bytes = bytes_to_edit(path, report);
  if (!bytes) return 0;
  std::int64_t matched = 0;
  std::string out = without_mods(*bytes, path, modids, report, matched);
  global::write_whole(path, out);
  return matched;
}

void replace_mod(const std::string& profile_dir, const std::string& modid, const Version& version) {
  std::string path = header_path(profile_dir);
  std::optional<std::string> bytes = bytes_to_edit(path, true);
  if (!bytes) return;
  // The bytes of removing the entries, then entering the mod as add_mods does, in one write.
  std::int64_t matched = 0;
  std::string out = without_mods(*bytes, path, {modid}, true, matched);
  cfg::Reader reader(out, path);
  cfg::Loaded loaded = cfg::load(reader);
  if (!loaded.error) {
    cfg::set(loaded.doc, "mods", modid, version::to_string(version));
    out = cfg::written(loaded.doc);
  }
  global::write_whole(path, out);
}

}  // namespace corvane::headers
