#pragma once
// A JSON document as a flat tree of nodes, read with RapidJSON's SAX reader
// (comments and trailing commas accepted, numbers kept as their text).
// The tree is flat so that no code of ours recurses as deep as the input nests.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::json {

// An integer token beyond the signed 64-bit range becomes a text node holding its digits.
enum class Kind : std::uint8_t { null, boolean, integer, number, text, object, array };

struct Tree {
  struct Entry {
    Kind kind = Kind::null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::string text;                   // text content, or the token of a number
    std::vector<std::size_t> children;  // elements of an array, member values of an object
    std::vector<std::string> keys;      // member names of an object, parallel to children
  };
  std::vector<Entry> entries;  // entries[0] is the root
};

// A handle on one node of a tree; the tree must outlive it.
struct Node {
  const Tree* tree = nullptr;
  std::size_t id = 0;
};

// Parses the whole text; a syntax error throws Error naming source, offset and what is wrong.
Tree parse(std::string_view input, std::string_view source);

Node root(const Tree& tree);
Kind kind(Node node);
// The member of an object; nothing when the node is no object or lacks the key (first match).
std::optional<Node> member(Node node, std::string_view key);
// The content of a text node, or the token of a number node.
const std::string& text(Node node);
std::int64_t integer(Node node);
bool boolean(Node node);
// The elements of an array in order; empty for any other kind.
std::vector<Node> elements(Node node);
// The members of an object in order; empty for any other kind.
std::vector<std::pair<std::string, Node>> members(Node node);
// "null", "bool", "integer", "number", "string", "object", "array".
std::string_view kind_name(Kind kind);

}  // namespace corvane::json
