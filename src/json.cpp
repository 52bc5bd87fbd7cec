#include "json.hpp"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <charconv>

#include "global.hpp"

namespace corvane::json {

namespace {

// Comments and trailing commas as the game's reader accepts them; numbers as their text so
// that we classify them ourselves; iterative so that deep nesting costs heap, not stack.
// No kParseStopWhenDoneFlag: the whole text must be one JSON value.
constexpr unsigned parse_flags = rapidjson::kParseCommentsFlag | rapidjson::kParseTrailingCommasFlag |
                                 rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;

// True for an optional minus followed by digits only.
bool integer_token(std::string_view token) {
  if (!token.empty() && token.front() == '-') token.remove_prefix(1);
  if (token.empty()) return false;
  for (char c : token)
    if (c < '0' || c > '9') return false;
  return true;
}

// Builds the flat tree from the reader's events; open containers live on a heap stack.
struct Builder : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
  Tree tree;
  std::vector<std::size_t> open;
  std::string pending_key;

  Tree::Entry& add(Kind kind) {
    std::size_t id = tree.entries.size();
    if (!open.empty()) {
      Tree::Entry& parent = tree.entries[open.back()];
      parent.children.push_back(id);
      if (parent.kind == Kind::object) parent.keys.push_back(std::move(pending_key));
      pending_key.clear();
    }
    Tree::Entry& entry = tree.entries.emplace_back();
    entry.kind = kind;
    return entry;
  }

  bool Null() {
    add(Kind::null);
    return true;
  }
  bool Bool(bool value) {
    add(Kind::boolean).boolean = value;
    return true;
  }
  bool RawNumber(const char* str, rapidjson::SizeType length, bool) {
    std::string_view token(str, length);
    if (integer_token(token)) {
      std::int64_t value = 0;
      auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
      if (ec == std::errc() && end == token.data() + token.size()) {
        add(Kind::integer).integer = value;
      } else {
        add(Kind::text).text = token;
      }
      return true;
    }
    Tree::Entry& entry = add(Kind::number);
    entry.text = token;
    return true;
  }
  bool String(const char* str, rapidjson::SizeType length, bool) {
    add(Kind::text).text.assign(str, length);
    return true;
  }
  bool StartObject() {
    add(Kind::object);
    open.push_back(tree.entries.size() - 1);
    return true;
  }
  bool Key(const char* str, rapidjson::SizeType length, bool) {
    pending_key.assign(str, length);
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    open.pop_back();
    return true;
  }
  bool StartArray() {
    add(Kind::array);
    open.push_back(tree.entries.size() - 1);
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    open.pop_back();
    return true;
  }
};

const Tree::Entry& entry(Node node) { return node.tree->entries.at(node.id); }

[[noreturn]] void parse_error(std::string_view source, std::size_t offset, const char* what) {
  throw Error(std::string(source) + ": JSON parse error at offset " + std::to_string(offset) + ": " + what);
}

}  // namespace

Tree parse(std::string_view input, std::string_view source) {
  rapidjson::MemoryStream stream(input.data(), input.size());
  rapidjson::Reader reader;
  Builder builder;
  rapidjson::ParseResult result = reader.Parse<parse_flags>(stream, builder);
  if (result.IsError()) parse_error(source, result.Offset(), rapidjson::GetParseError_En(result.Code()));
  // The reader takes a NUL byte for the end of the text; anything after it is still garbage.
  if (stream.Tell() != input.size())
    parse_error(source, stream.Tell(), rapidjson::GetParseError_En(rapidjson::kParseErrorDocumentRootNotSingular));
  return std::move(builder.tree);
}

Node root(const Tree& tree) { return Node{&tree, 0}; }

Kind kind(Node node) { return entry(node).kind; }

std::optional<Node> member(Node node, std::string_view key) {
  const Tree::Entry& e = entry(node);
  if (e.kind != Kind::object) return std::nullopt;
  for (std::size_t i = 0; i < e.keys.size(); ++i)
    if (e.keys[i] == key) return Node{node.tree, e.children[i]};
  return std::nullopt;
}

const std::string& text(Node node) { return entry(node).text; }

std::int64_t integer(Node node) { return entry(node).integer; }

bool boolean(Node node) { return entry(node).boolean; }

std::vector<Node> elements(Node node) {
  const Tree::Entry& e = entry(node);
  std::vector<Node> result;
  if (e.kind != Kind::array) return result;
  result.reserve(e.children.size());
  for (std::size_t child : e.children) result.push_back(Node{node.tree, child});
  return result;
}

std::vector<std::pair<std::string, Node>> members(Node node) {
  const Tree::Entry& e = entry(node);
  std::vector<std::pair<std::string, Node>> result;
  if (e.kind != Kind::object) return result;
  result.reserve(e.children.size());
  for (std::size_t i = 0; i < e.children.size(); ++i) result.emplace_back(e.keys[i], Node{node.tree, e.children[i]});
  return result;
}

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return "bool";
    case Kind::integer:
      return "integer";
    case Kind::number:
      return "number";
    case Kind::text:
      return "string";
    case Kind::object:
      return "object";
    case Kind::array:
      return "array";
  }
  return "null";
}

}  // namespace corvane::json
