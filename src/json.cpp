#include "json.hpp"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "global.hpp"

namespace corvane::json {

namespace {

// Comments and trailing commas as the game's reader accepts them; numbers as their text so
// that we classify them ourselves; iterative so that deep nesting costs heap, not stack; in
// place so that strings are decoded into the input instead of copied out of it.
// No kParseStopWhenDoneFlag: the whole text must be one JSON value.
constexpr unsigned parse_flags = rapidjson::kParseCommentsFlag | rapidjson::kParseTrailingCommasFlag |
                                 rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag |
                                 rapidjson::kParseInsituFlag;

// The nodes lie in document order: a container, then its contents, an object's members each as
// a text node for the key followed by the value. A container's first slot word is the index
// past its last descendant, so its next sibling is found without walking its contents.
//
// `set_text` can turn a container into a text node; its old contents stay in place, and the
// node after it is marked as a gap whose first slot word is where they end.
constexpr std::uint8_t gap = 7;

constexpr std::uint8_t code(Kind kind) { return static_cast<std::uint8_t>(kind); }

bool is_container(std::uint8_t kind) { return kind == code(Kind::object) || kind == code(Kind::array); }

// The node that follows node i and all it holds.
std::size_t next(const Tree& tree, std::size_t i) {
  std::size_t j = is_container(tree.kinds[i]) ? tree.slots[i].a : i + 1;
  while (j < tree.kinds.size() && tree.kinds[j] == gap) j = tree.slots[j].a;
  return j;
}

std::string_view slot_text(const Tree& tree, std::size_t i) {
  const Tree::Slot& slot = tree.slots[i];
  return std::string_view(tree.text.data() + slot.a, slot.b);
}

// True for an optional minus followed by digits only.
bool integer_token(std::string_view token) {
  if (!token.empty() && token.front() == '-') token.remove_prefix(1);
  if (token.empty()) return false;
  for (char c : token)
    if (c < '0' || c > '9') return false;
  return true;
}

// At most this many nodes come from the text: every value but the root follows "[", "," or
// ":", and every key follows "{" or ",". Reserving it once spares growing copies; pages of the
// reserve that no node reaches are never touched.
std::size_t node_bound(std::string_view text) {
  std::size_t count = 1;
  for (char c : text) count += (c == '[') | (c == '{') | (c == ',') | (c == ':');
  return count;
}

// Appends the reader's events to the tree; open containers live on a heap stack.
struct Builder : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
  Builder(Tree& target, std::size_t max_values) : tree(target), base(target.text.data()), limit(max_values) {}

  Tree& tree;
  const char* base;
  std::size_t limit;
  std::vector<std::uint32_t> open;
  bool too_deep = false;
  bool too_many = false;

  bool add(Kind kind, std::uint32_t a, std::uint32_t b) {
    if (tree.kinds.size() >= limit) {
      too_many = true;
      return false;
    }
    tree.kinds.push_back(code(kind));
    tree.slots.push_back({a, b});
    return true;
  }
  bool add_text(Kind kind, const char* str, rapidjson::SizeType length) {
    return add(kind, static_cast<std::uint32_t>(str - base), length);
  }
  bool start(Kind kind) {
    if (open.size() >= max_depth) {
      too_deep = true;
      return false;
    }
    open.push_back(static_cast<std::uint32_t>(tree.kinds.size()));
    return add(kind, 0, 0);
  }
  bool end(rapidjson::SizeType count) {
    tree.slots[open.back()] = {static_cast<std::uint32_t>(tree.kinds.size()), count};
    open.pop_back();
    return true;
  }

  bool Null() { return add(Kind::null, 0, 0); }
  bool Bool(bool value) { return add(Kind::boolean, value ? 1 : 0, 0); }
  bool RawNumber(const char* str, rapidjson::SizeType length, bool) {
    std::string_view token(str, length);
    if (!integer_token(token)) return add_text(Kind::number, str, length);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec == std::errc() && end == token.data() + token.size()) {
      auto bits = static_cast<std::uint64_t>(value);
      return add(Kind::integer, static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32));
    }
    return add_text(Kind::text, str, length);
  }
  bool String(const char* str, rapidjson::SizeType length, bool) { return add_text(Kind::text, str, length); }
  bool Key(const char* str, rapidjson::SizeType length, bool) { return add_text(Kind::text, str, length); }
  bool StartObject() { return start(Kind::object); }
  bool EndObject(rapidjson::SizeType count) { return end(count); }
  bool StartArray() { return start(Kind::array); }
  bool EndArray(rapidjson::SizeType count) { return end(count); }
};

[[noreturn]] void parse_error(std::string_view source, std::size_t offset, const std::string& what) {
  throw Error(std::string(source) + ": JSON parse error at offset " + std::to_string(offset) + ": " + what);
}

}  // namespace

Tree parse(std::string input, std::string_view source, std::size_t max_values) {
  // Offsets and lengths are 32-bit words, as in the reader itself.
  if (input.size() >= std::numeric_limits<std::uint32_t>::max())
    throw Error(std::string(source) + ": JSON text of " + std::to_string(input.size()) + " bytes is too large");
  Tree tree;
  tree.text = std::move(input);
  std::size_t bound = std::min(node_bound(tree.text), max_values);
  tree.kinds.reserve(bound);
  tree.slots.reserve(bound);

  rapidjson::InsituStringStream stream(tree.text.data());
  rapidjson::Reader reader;
  Builder builder(tree, max_values);
  rapidjson::ParseResult result = reader.Parse<parse_flags>(stream, builder);
  if (builder.too_deep)
    parse_error(source, result.Offset(),
                "The document nests deeper than " + std::to_string(max_depth) + " arrays and objects.");
  if (builder.too_many)
    parse_error(source, result.Offset(), "The document holds more than " + std::to_string(max_values) + " values.");
  if (result.IsError()) parse_error(source, result.Offset(), rapidjson::GetParseError_En(result.Code()));
  // The reader takes a NUL byte for the end of the text; anything after it is still garbage.
  if (stream.Tell() != tree.text.size())
    parse_error(source, stream.Tell(), rapidjson::GetParseError_En(rapidjson::kParseErrorDocumentRootNotSingular));
  return tree;
}

Node root(const Tree& tree) { return Node{&tree, 0}; }

std::size_t size(const Tree& tree) { return tree.kinds.size(); }

Kind kind(Node node) { return static_cast<Kind>(node.tree->kinds.at(node.id)); }

std::optional<Node> member(Node node, std::string_view key) {
  if (kind(node) != Kind::object) return std::nullopt;
  const Tree& tree = *node.tree;
  std::size_t i = node.id + 1;
  for (std::uint32_t m = 0; m < tree.slots[node.id].b; ++m) {
    std::size_t value = next(tree, i);
    if (slot_text(tree, i) == key) return Node{&tree, value};
    i = next(tree, value);
  }
  return std::nullopt;
}

std::string_view text(Node node) {
  Kind k = kind(node);
  if (k != Kind::text && k != Kind::number) return {};
  return slot_text(*node.tree, node.id);
}

std::int64_t integer(Node node) {
  if (kind(node) != Kind::integer) return 0;
  const Tree::Slot& slot = node.tree->slots[node.id];
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(slot.b) << 32 | slot.a);
}

bool boolean(Node node) { return kind(node) == Kind::boolean && node.tree->slots[node.id].a != 0; }

std::vector<Node> elements(Node node) {
  std::vector<Node> result;
  if (kind(node) != Kind::array) return result;
  const Tree& tree = *node.tree;
  std::uint32_t count = tree.slots[node.id].b;
  result.reserve(count);
  std::size_t i = node.id + 1;
  for (std::uint32_t e = 0; e < count; ++e, i = next(tree, i)) result.push_back(Node{&tree, i});
  return result;
}

std::vector<std::pair<std::string_view, Node>> members(Node node) {
  std::vector<std::pair<std::string_view, Node>> result;
  if (kind(node) != Kind::object) return result;
  const Tree& tree = *node.tree;
  std::uint32_t count = tree.slots[node.id].b;
  result.reserve(count);
  std::size_t i = node.id + 1;
  for (std::uint32_t m = 0; m < count; ++m) {
    std::size_t value = next(tree, i);
    result.emplace_back(slot_text(tree, i), Node{&tree, value});
    i = next(tree, value);
  }
  return result;
}

void set_text(Tree& tree, Node node, std::string_view content) {
  std::size_t id = node.id;
  std::uint8_t old = tree.kinds.at(id);
  Tree::Slot& slot = tree.slots[id];
  if ((old == code(Kind::text) || old == code(Kind::number)) && content.size() <= slot.b) {
    // Fits where the old text was: no growth of the text.
    tree.text.replace(slot.a, content.size(), content);
    slot.b = static_cast<std::uint32_t>(content.size());
    tree.kinds[id] = code(Kind::text);
    return;
  }
  if (is_container(old) && slot.a > id + 1) {
    tree.kinds[id + 1] = gap;
    tree.slots[id + 1].a = slot.a;
  }
  if (tree.text.size() + content.size() >= std::numeric_limits<std::uint32_t>::max())
    throw Error("JSON text too large");
  std::string copy(content);  // content may lie in the text, which may move
  slot.a = static_cast<std::uint32_t>(tree.text.size());
  slot.b = static_cast<std::uint32_t>(copy.size());
  tree.text += copy;
  tree.kinds[id] = code(Kind::text);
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
