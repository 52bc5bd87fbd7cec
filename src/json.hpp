#pragma once
// A JSON document as a flat tree of nodes, read with RapidJSON's SAX reader
// (comments and trailing commas accepted, numbers kept as their text).
// The tree is flat so that no code of ours recurses as deep as the input nests, and small
// (nine bytes a node, strings left in the input) so that any input costs a bounded multiple
// of its size.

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

// Deeper nesting is a parse error: the reader's own stack grows with the depth.
inline constexpr std::size_t max_depth = 100000;

struct Tree {
  // Two words a node; what they mean depends on its kind:
  // text, number: offset and length in `text`; integer: the value's low and high halves;
  // boolean: 0 or 1; array, object: the index past its last descendant, and its element
  // or member count.
  struct Slot {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
  };
  std::string text;                  // the input, its strings decoded in place
  std::vector<std::uint8_t> kinds;   // a Kind per node, in document order; see json.cpp
  std::vector<Slot> slots;           // parallel to kinds
};

// A handle on one node of a tree; the tree must outlive it.
struct Node {
  const Tree* tree = nullptr;
  std::size_t id = 0;
};

// Parses the whole text; a syntax error throws Error naming source, offset and what is wrong.
// So does a document of more than `max_values` values (object keys count as values), which
// bounds the memory of a tree and of whatever is made of it.
Tree parse(std::string input, std::string_view source, std::size_t max_values = SIZE_MAX);

Node root(const Tree& tree);
// The number of nodes, object keys included.
std::size_t size(const Tree& tree);
Kind kind(Node node);
// The member of an object; nothing when the node is no object or lacks the key (first match).
std::optional<Node> member(Node node, std::string_view key);
// The content of a text node, or the token of a number node; empty for any other kind.
// Valid until the tree changes.
std::string_view text(Node node);
std::int64_t integer(Node node);
bool boolean(Node node);
// The elements of an array in order; empty for any other kind.
std::vector<Node> elements(Node node);
// The members of an object in order; empty for any other kind.
std::vector<std::pair<std::string_view, Node>> members(Node node);
// Puts a text node with this content in place of the node (and whatever it held).
void set_text(Tree& tree, Node node, std::string_view content);
// "null", "bool", "integer", "number", "string", "object", "array".
std::string_view kind_name(Kind kind);

}  // namespace corvane::json
