/*
 * Maps a parsed JSON tree onto typed records by overload resolution. The record overloads call
 * field for each key, and field and list call initFromJson again for the value found, so the
 * nesting follows the member types. One path string is shared by reference through the whole
 * descent: it grows before a value is mapped and is cut back afterwards, so an error can name the
 * exact place. An absent key travels down as an empty optional, which the std::optional template
 * accepts and the plain number, string, list and side overloads refuse by throwing.
 */
#include "types/api.hpp"

#include <initializer_list>
#include <limits>

#include "global.hpp"

namespace corvane::api {

namespace {

using json::Kind;

std::string_view kind_text(Kind kind) {
  switch (kind) {
    case Kind::null:
      return "JNull";
    case Kind::boolean:
      return "JBool";
    case Kind::integer:
      return "JInt";
    case Kind::number:
      return "JFloat";
    case Kind::text:
      return "JString";
    case Kind::object:
      return "JObject";
    case Kind::array:
      return "JArray";
  }
  return "JNull";
}

[[noreturn]] void key_error(const std::string& path) { throw Error("key not found: " + path); }

// `wanted` lists the accepted kinds in kind order.
[[noreturn]] void kind_error(std::initializer_list<Kind> wanted, const std::string& path, Kind got) {
  std::string set = "{";
  for (Kind kind : wanted) {
    if (set.size() > 1) set += ", ";
    set += kind_text(kind);
  }
  set += "}";
  throw Error("Incorrect JSON kind. Wanted '" + set + "' in '" + path + "' but got '" + std::string(kind_text(got)) +
              "'.");
}

// The record rule for one field: the path names the key while its value is mapped.
template <typename T>
void field(T& dest, std::optional<json::Node> record, std::string_view key, std::string& path) {
  // At the top level modid gives ".modid", and a field of the first release gives
  // ".releases[0].fileid". The path is cut back only on normal return; after a throw it still ends
  // in the failing key.
  std::size_t length = path.size();
  path += ".";
  path += key;
  std::optional<json::Node> value;
  if (record) value = json::member(*record, key);
  initFromJson(dest, value, path);
  path.resize(length);
}

// The list rule: each element mapped with "[INDEX]" on the path.
template <typename T>
void list(std::vector<T>& dest, std::optional<json::Node> node, std::string& path) {
  if (!node) key_error(path);
  if (json::kind(*node) != Kind::array) kind_error({Kind::array}, path, json::kind(*node));
  // Filled aside and moved in at the end, so dest keeps its old contents when an element throws.
  std::vector<T> result;
  std::size_t length = path.size();
  std::size_t index = 0;
  for (json::Node element : json::elements(*node)) {
    path += "[" + std::to_string(index++) + "]";
    T value{};
    initFromJson(value, std::optional<json::Node>(element), path);
    result.push_back(std::move(value));
    path.resize(length);
  }
  dest = std::move(result);
}

}  // namespace

std::uint64_t parse_unsigned(std::string_view text) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const std::string range = "Parsed integer outside of valid range";
  std::size_t i = 0;
  auto digit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  // "-5" is reported as out of range, while "-x" and a lone "-" fall through to the invalid
  // integer error.
  if (i < text.size() && text[i] == '-' && digit(i + 1)) throw Error(range);
  if (i < text.size() && text[i] == '+') ++i;
  if (!digit(i)) throw Error("invalid unsigned integer: " + std::string(text));
  std::uint64_t value = 0;
  while (digit(i)) {
    // Tested before multiplying, so value * 10 cannot wrap. The addition still can:
    // 18446744073709551616 gets to 18446744073709551610, adding 6 wraps to 0, and 0 < before
    // throws.
    if (value > max / 10) throw Error(range);
    value *= 10;
    std::uint64_t before = value;
    value += static_cast<std::uint64_t>(text[i] - '0');
    if (value < before) throw Error(range);
    // A run of "_" is skipped only after a digit, so "1_000" and "1_" pass, while "_1" has already
    // failed.
    ++i;
    while (i < text.size() && text[i] == '_') ++i;
  }
  if (i != text.size()) throw Error("invalid unsigned integer: " + std::string(text));
  return value;
}

// "BOTH" and "Bo_th" become "Both" and match; "both" does not, and empty text matches nothing and
// throws.
ApiSide parseEnum(std::string_view text) {
  std::string normal;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (i == 0) {
      normal += c;
    } else if (c >= 'A' && c <= 'Z') {
      normal += static_cast<char>(c - 'A' + 'a');
    } else if (c != '_') {
      normal += c;
    }
  }
  // The names from to_string are compared as they are, so each must already be in normal form:
  // lower case after the first letter, without "_". A new side belongs in this list as well as in
  // to_string.
  for (ApiSide side : {ApiSide::Client, ApiSide::Server, ApiSide::Both, ApiSide::Universal}) {
    if (normal == to_string(side)) return side;
  }
  throw Error("Invalid enum value: " + std::string(text));
}

std::string to_string(ApiSide side) {
  switch (side) {
    case ApiSide::Client:
      return "Client";
    case ApiSide::Server:
      return "Server";
    case ApiSide::Both:
      return "Both";
    case ApiSide::Universal:
      return "Universal";
  }
  return "";
}

// A number may come as a JSON integer or as decimal text. Null is refused here; only the
// std::optional template takes it as nothing.
void initFromJson(std::uint64_t& dest, std::optional<json::Node> node, std::string& path) {
  if (!node) key_error(path);
  switch (json::kind(*node)) {
    case Kind::integer:
      dest = static_cast<std::uint64_t>(json::integer(*node));
      return;
    case Kind::text:
      dest = parse_unsigned(json::text(*node));
      return;
    default:
      kind_error({Kind::integer, Kind::text}, path, json::kind(*node));
  }
}

// Null becomes empty text for a plain string such as a release's created. An optional string never
// gets here with null, because the template resets it first.
void initFromJson(std::string& dest, std::optional<json::Node> node, std::string& path) {
  if (!node) key_error(path);
  switch (json::kind(*node)) {
    case Kind::null:
      dest.clear();
      return;
    case Kind::text:
      dest = json::text(*node);
      return;
    default:
      kind_error({Kind::null, Kind::text}, path, json::kind(*node));
  }
}

void initFromJson(std::vector<std::string>& dest, std::optional<json::Node> node, std::string& path) {
  list(dest, node, path);
}

void initFromJson(ApiSide& dest, std::optional<json::Node> node, std::string& path) {
  if (!node) key_error(path);
  if (json::kind(*node) != Kind::text) kind_error({Kind::text}, path, json::kind(*node));
  dest = parseEnum(json::text(*node));
}

// The member type decides strictness: releaseid, fileid, downloads, tags and created must be
// present, the optional ones may be absent or null. The order here decides which of several bad
// values is reported.
void initFromJson(ApiRelease& dest, std::optional<json::Node> node, std::string& path) {
  field(dest.releaseid, node, "releaseid", path);
  field(dest.mainfile, node, "mainfile", path);
  field(dest.filename, node, "filename", path);
  field(dest.fileid, node, "fileid", path);
  field(dest.downloads, node, "downloads", path);
  field(dest.tags, node, "tags", path);
  field(dest.modidstr, node, "modidstr", path);
  field(dest.modversion, node, "modversion", path);
  field(dest.created, node, "created", path);
  field(dest.changelog, node, "changelog", path);
}

// All members are optional, so absent keys are accepted, but a present value of the wrong kind
// still throws: a boolean modid gives "Wanted '{JInt, JString}' in '.modid' but got 'JBool'".
void initFromJson(ApiMod& dest, std::optional<json::Node> node, std::string& path) {
  field(dest.modid, node, "modid", path);
  field(dest.assetid, node, "assetid", path);
  field(dest.name, node, "name", path);
  field(dest.modidstrs, node, "modidstrs", path);
  field(dest.text, node, "text", path);
  field(dest.summary, node, "summary", path);
  field(dest.author, node, "author", path);
  field(dest.authors, node, "authors", path);
  field(dest.urlalias, node, "urlalias", path);
  field(dest.homepageurl, node, "homepageurl", path);
  field(dest.sourcecodeurl, node, "sourcecodeurl", path);
  field(dest.issuetrackerurl, node, "issuetrackerurl", path);
  field(dest.wikiurl, node, "wikiurl", path);
  field(dest.downloads, node, "downloads", path);
  field(dest.follows, node, "follows", path);
  field(dest.comments, node, "comments", path);
  field(dest.side, node, "side", path);
  field(dest.created, node, "created", path);
  field(dest.lastreleased, node, "lastreleased", path);
  field(dest.lastmodified, node, "lastmodified", path);
  field(dest.tags, node, "tags", path);
  field(dest.releases, node, "releases", path);
  field(dest.statuscode, node, "statuscode", path);
}

void initFromJson(std::vector<ApiRelease>& dest, std::optional<json::Node> node, std::string& path) {
  list(dest, node, path);
}

ApiMod to(json::Node node) {
  ApiMod mod;
  std::string path;
  initFromJson(mod, std::optional<json::Node>(node), path);
  return mod;
}

}  // namespace corvane::api
