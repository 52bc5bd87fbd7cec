// The JSON reader and the mapping onto the mod database's records on any text: only the
// project's own error type may escape.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_support.hpp"
#include "global.hpp"
#include "http.hpp"
#include "json.hpp"
#include "types/api.hpp"

using namespace corvane;

namespace {

void map(json::Node node) {
  try {
    api::to(node);
  } catch (const Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::bytes(data, size);
  std::optional<json::Tree> tree;
  try {
    tree = json::parse(input, "fuzz");
  } catch (const Error&) {
    return 0;
  }
  json::Node root = json::root(*tree);
  // The whole text as a record, and its "mod" member the way a query's answer is read.
  map(root);
  if (std::optional<json::Node> mod = json::member(root, "mod")) {
    http::sanitize_enums(*tree, *mod);
    map(*mod);
  }
  return 0;
}
