/*
 * Fetches modinfo.json from a mod archive, maps it to a ModInfo and formats that as a two-column
 * table. read_modinfo_raw gets the bytes; read_modinfo parses them and passes each key's node, or
 * nothing when absent, to a small helper. The helpers are lenient: an absent key, or another kind
 * where text is wanted, gives a default or is left out rather than failing. A missing archive or
 * entry ends in a warning and an empty result, so callers must test it before use. to_string
 * builds labels and values in step and leaves the layout to table::multi_table.
 */
#include "types/modinfo.hpp"

#include "global.hpp"
#include "table.hpp"
#include "zip.hpp"

namespace corvane::modinfo {

namespace {

// A larger modinfo.json is taken for a damaged archive, so that no archive can make a run
// hold more than about this much of it.
constexpr std::size_t max_modinfo_size = std::size_t(1) << 20;

// Absent counts as not text, so callers need no test of their own before asking.
bool is_text(std::optional<json::Node> node) { return node && json::kind(*node) == json::Kind::text; }

// A string's text unchanged; anything else gives the empty text.
std::string get_str(std::optional<json::Node> node) { return is_text(node) ? std::string(json::text(*node)) : std::string(); }

}  // namespace

// Only the ending of the text counts, in exact case: "a.ZIP" is refused.
bool is_zip_archive(const std::string& path) { return path.ends_with(".zip"); }

std::optional<std::string> read_modinfo_raw(const std::string& path, bool /*report*/) {
  if (!is_zip_archive(path)) {
    global::warn({global::file_exists(path) ? "file is not a zip archive" : "archive does not exist"});
    return std::nullopt;
  }
  // Opened once and handed to the reader, so that the path is looked up only once.
  std::optional<zip::File> file = zip::open_file(path);
  if (!file) {
    global::warn({"archive does not exist"});
    return std::nullopt;
  }
  std::optional<std::string> found;
  {
    // Closed on every way out of this block, errors included.
    zip::Archive archive(path, *file);
    // An entry in a folder, such as "sub/modinfo.json", does not match. The loop does not stop at
    // a hit, so among several matching entries the last one counts.
    for (const zip::Entry& entry : archive.entries)
      if (entry.kind == zip::EntryKind::file && entry.path == "modinfo.json")
        found = zip::extract(archive, entry, max_modinfo_size);
  }
  if (!found) {
    global::warn({"no modinfo file in archive"});
    return std::nullopt;
  }
  return found;
}

std::optional<ModInfo> read_modinfo(const std::string& path, bool report) {
  std::optional<std::string> raw = read_modinfo_raw(path, report);
  if (!raw) return std::nullopt;
  json::Tree tree = json::parse(std::move(*raw), path + ": modinfo.json");
  json::Node root = json::root(tree);
  auto key = [&](std::string_view name) { return json::member(root, name); };

  ModInfo info;
  // For an object holding just "name" this gives content, universal, size 32, no version and empty
  // lists.
  info.modtype = get_modtype(key("type"));
  info.side = get_modside(key("side"));
  info.dependencies = get_moddeps(key("dependencies"));
  info.texture_size = texture_size(key("texture_size"));
  info.name = get_str(key("name"));
  info.modid = get_str(key("modid"));
  info.description = get_str(key("description"));
  info.website = get_str(key("website"));
  info.icon_path = get_str(key("icon_path"));
  info.authors = get_seq_str(key("authors"));
  info.contributors = get_seq_str(key("contributors"));
  info.version = get_version(key("version"));
  return info;
}

// A string literal converts equally well to both overloads and would be ambiguous, so callers pass
// a std::string or a path.
std::optional<ModInfo> read_modinfo(const std::filesystem::path& path, bool report) {
  return read_modinfo(path.string(), report);
}

// Lowers only A to Z and returns the default unchanged, so callers pass the default, and compare
// the result, in lower case.
std::string get_low_str(std::optional<json::Node> node, const std::string& default_value) {
  if (!is_text(node)) return default_value;
  std::string text(json::text(*node));
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// "THEME" gives theme; absent, non-text and unknown values all end as content.
ModType get_modtype(std::optional<json::Node> node) {
  std::string text = get_low_str(node, "content");
  if (text == "theme") return ModType::theme;
  if (text == "code") return ModType::code;
  return ModType::content;
}

// An unknown word such as "all" ends as universal, the same as an absent key.
ModSide get_modside(std::optional<json::Node> node) {
  std::string text = get_low_str(node, "universal");
  if (text == "server") return ModSide::server;
  if (text == "client") return ModSide::client;
  if (text == "both") return ModSide::both;
  return ModSide::universal;
}

// Elements that are empty or not text are skipped, so ["a", 3, ""] gives just "a".
std::vector<std::string> get_seq_str(std::optional<json::Node> node) {
  std::vector<std::string> texts;
  if (!node) return texts;
  for (json::Node element : json::elements(*node))
    if (is_text(element) && !json::text(element).empty()) texts.emplace_back(json::text(element));
  return texts;
}

std::optional<Version> get_version(std::optional<json::Node> node) {
  if (!is_text(node) || json::text(*node).empty()) return std::nullopt;
  return version::extract_version(json::text(*node));
}

// A dependency whose value is empty or not text is dropped altogether, not kept without a version.
std::map<std::string, std::optional<Version>> get_moddeps(std::optional<json::Node> node) {
  std::map<std::string, std::optional<Version>> deps;
  if (!node) return deps;
  // With a name given twice the first member counts, as in every other member lookup.
  for (const auto& [name, value] : json::members(*node))
    if (is_text(value) && !json::text(value).empty()) deps.emplace(name, version::extract_version(json::text(value)));
  return deps;
}

// Only a JSON integer is taken; the text "64" gives 32.
std::int64_t texture_size(std::optional<json::Node> node) {
  if (node && json::kind(*node) == json::Kind::integer) return json::integer(*node);
  return 32;
}

std::string to_string(ModType type) {
  switch (type) {
    case ModType::theme:
      return "Theme";
    case ModType::content:
      return "Content";
    case ModType::code:
      return "Code";
  }
  return "Content";
}

std::string to_string(ModSide side) {
  switch (side) {
    case ModSide::server:
      return "Server";
    case ModSide::client:
      return "Client";
    case ModSide::universal:
      return "Universal";
    case ModSide::both:
      return "Both";
  }
  return "Universal";
}

// Both lists must stay equally long, because multi_table fills a shorter column by repeating its
// last cell. Authors a and b give the label "authors:" beside an empty value, then two blank
// labels beside a and b; an empty list gives no rows.
std::pair<std::vector<std::string>, std::vector<std::string>> add_list_field(const std::string& label,
                                                                             const std::vector<std::string>& items) {
  std::vector<std::string> labels, values;
  if (items.size() == 1) {
    labels.push_back(label + ":");
    values.push_back(items.front());
  } else if (items.size() > 1) {
    labels.push_back(label + ":");
    values.emplace_back();
    for (const std::string& item : items) {
      labels.push_back("    ");
      values.push_back(item);
    }
  }
  return {labels, values};
}

std::string to_string(const ModInfo& info) {
  std::vector<std::string> labels = {"type:", "side:", "texture size:"};
  std::vector<std::string> values = {to_string(info.modtype), to_string(info.side), std::to_string(info.texture_size)};
  // An empty text gets no row; otherwise label and value are added together, which keeps the
  // columns aligned.
  auto add_field = [&](const std::string& value, const std::string& label) {
    if (value.empty()) return;
    labels.push_back(label);
    values.push_back(value);
  };
  add_field(info.name, "name");
  add_field(info.modid, "modid");
  add_field(info.description, "description");
  add_field(info.website, "website");
  add_field(info.icon_path, "icon path");
  auto add_rows = [&](const std::pair<std::vector<std::string>, std::vector<std::string>>& rows) {
    labels.insert(labels.end(), rows.first.begin(), rows.first.end());
    values.insert(values.end(), rows.second.begin(), rows.second.end());
  };
  add_rows(add_list_field("authors", info.authors));
  add_rows(add_list_field("contributors", info.contributors));
  if (info.version) {
    labels.push_back("version:");
    values.push_back(version::to_string(*info.version));
  }
  // Dependencies are read into ModInfo but are not part of this table.
  return table::multi_table({labels, values});
}

}  // namespace corvane::modinfo
