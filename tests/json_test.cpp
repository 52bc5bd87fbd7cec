#include "json.hpp"

#include <gtest/gtest.h>

#include <string>

#include "global.hpp"

namespace corvane::json {
namespace {

// The message of the Error that parsing the text throws; empty when it parses.
std::string parse_failure(const std::string& text) {
  try {
    parse(text, "modinfo.json");
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

TEST(JsonParse, ObjectMembersKeepTheirOrderAndKinds) {
  Tree tree = parse(R"({"z": null, "a": true, "m": [1, "two", 3.5], "o": {"k": false}})", "t");
  Node r = root(tree);
  ASSERT_EQ(kind(r), Kind::object);
  auto ms = members(r);
  ASSERT_EQ(ms.size(), 4u);
  EXPECT_EQ(ms[0].first, "z");
  EXPECT_EQ(kind(ms[0].second), Kind::null);
  EXPECT_EQ(ms[1].first, "a");
  EXPECT_EQ(kind(ms[1].second), Kind::boolean);
  EXPECT_TRUE(boolean(ms[1].second));
  EXPECT_EQ(ms[2].first, "m");
  EXPECT_EQ(ms[3].first, "o");

  auto items = elements(*member(r, "m"));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(kind(items[0]), Kind::integer);
  EXPECT_EQ(integer(items[0]), 1);
  EXPECT_EQ(kind(items[1]), Kind::text);
  EXPECT_EQ(text(items[1]), "two");
  EXPECT_EQ(kind(items[2]), Kind::number);
  EXPECT_EQ(text(items[2]), "3.5");

  auto inner = member(*member(r, "o"), "k");
  ASSERT_TRUE(inner);
  EXPECT_EQ(kind(*inner), Kind::boolean);
  EXPECT_FALSE(boolean(*inner));
}

TEST(JsonParse, MemberLookupIsExactAndOnlyOnObjects) {
  Tree tree = parse(R"({"Key": 1, "key": 2, "key": 3})", "t");
  Node r = root(tree);
  EXPECT_EQ(integer(*member(r, "Key")), 1);
  EXPECT_EQ(integer(*member(r, "key")), 2);  // the first of two equal names
  EXPECT_FALSE(member(r, "KEY"));
  EXPECT_FALSE(member(r, "ke"));

  Tree array = parse(R"([{"key": 1}])", "t");
  EXPECT_FALSE(member(root(array), "key"));
  EXPECT_TRUE(members(root(array)).empty());
  Tree str = parse(R"("key")", "t");
  EXPECT_FALSE(member(root(str), "key"));
  EXPECT_TRUE(elements(root(str)).empty());
}

TEST(JsonParse, NumbersAreClassifiedByTheirText) {
  struct Case {
    std::string token;
    Kind kind;
    std::int64_t value;  // for integers
  };
  const Case cases[] = {
      {"0", Kind::integer, 0},
      {"-0", Kind::integer, 0},
      {"64", Kind::integer, 64},
      {"-1", Kind::integer, -1},
      {"9223372036854775807", Kind::integer, INT64_MAX},
      {"-9223372036854775808", Kind::integer, INT64_MIN},
      {"9223372036854775808", Kind::text, 0},
      {"-9223372036854775809", Kind::text, 0},
      {"18446744073709551616", Kind::text, 0},
      {"123456789012345678901234567890", Kind::text, 0},
      {"64.0", Kind::number, 0},
      {"1e3", Kind::number, 0},
      {"-2.5E-7", Kind::number, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    Tree tree = parse("[" + c.token + "]", "t");
    Node n = elements(root(tree)).at(0);
    EXPECT_EQ(kind(n), c.kind);
    if (c.kind == Kind::integer)
      EXPECT_EQ(integer(n), c.value);
    else
      EXPECT_EQ(text(n), c.token);
  }
}

TEST(JsonParse, StringsAreDecodedWithEmbeddedNul) {
  Tree tree = parse(R"(["a\"b\\c\u00e9\n", "x\u0000y", "\ud83d\ude00"])", "t");
  auto items = elements(root(tree));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(text(items[0]), "a\"b\\c\xc3\xa9\n");
  EXPECT_EQ(text(items[1]), std::string("x\0y", 3));
  EXPECT_EQ(text(items[2]), "\xf0\x9f\x98\x80");
}

TEST(JsonParse, CommentsAndTrailingCommasAreAccepted) {
  const std::string text = R"(// leading comment
{
  /* block
     comment */ "modid": "a", // after a member
  "authors": ["Ann", "Bo",],
  "deps": {"game": "1.0",},
}
// trailing comment
)";
  Tree tree = parse(text, "t");
  Node r = root(tree);
  EXPECT_EQ(json::text(*member(r, "modid")), "a");
  EXPECT_EQ(elements(*member(r, "authors")).size(), 2u);
  EXPECT_EQ(members(*member(r, "deps")).size(), 1u);
}

TEST(JsonParse, AnyRootKindIsAccepted) {
  EXPECT_EQ(kind(root(parse("null", "t"))), Kind::null);
  EXPECT_EQ(kind(root(parse(" 5 ", "t"))), Kind::integer);
  EXPECT_EQ(kind(root(parse("\"s\"", "t"))), Kind::text);
  EXPECT_EQ(kind(root(parse("[]", "t"))), Kind::array);
  EXPECT_EQ(kind(root(parse("{}", "t"))), Kind::object);
}

TEST(JsonParse, SyntaxErrorsNameSourceOffsetAndProblem) {
  EXPECT_EQ(parse_failure(""), "modinfo.json: JSON parse error at offset 0: The document is empty.");
  EXPECT_EQ(parse_failure("{\"a\": 1"),
            "modinfo.json: JSON parse error at offset 7: Missing a comma or '}' after an object member.");
  EXPECT_EQ(parse_failure("{} x"),
            "modinfo.json: JSON parse error at offset 3: The document root must not be followed by other values.");
  // A byte-order mark is no whitespace for the reader the game uses either.
  EXPECT_EQ(parse_failure("\xef\xbb\xbf{}"), "modinfo.json: JSON parse error at offset 0: Invalid value.");
  // A NUL byte does not end the text early.
  EXPECT_EQ(parse_failure(std::string("{}\0{}", 5)),
            "modinfo.json: JSON parse error at offset 2: The document root must not be followed by other values.");

  const char* invalid[] = {"[1,,]", "[,]",  "{,}",       "[1 2]", "{\"a\" 1}",       "{a: 1}",
                           "'x'",   "[01]", "[1.]",      "[NaN]", "/* open comment", "[\"unterminated]",
                           "tru",   "[1]]", "{\"a\":1}}"};
  for (const char* text : invalid) {
    SCOPED_TRACE(text);
    std::string message = parse_failure(text);
    EXPECT_EQ(message.rfind("modinfo.json: JSON parse error at offset ", 0), 0u) << message;
  }
}

TEST(JsonParse, DeepNestingNeitherCrashesNorRecurses) {
  const std::size_t depth = max_depth;
  std::string closed = std::string(depth, '[') + std::string(depth, ']');
  {
    Tree tree = parse(closed, "deep");
    ASSERT_EQ(size(tree), depth);
    Node n = root(tree);
    std::size_t levels = 1;
    for (auto items = elements(n); !items.empty(); items = elements(items[0])) ++levels;
    EXPECT_EQ(levels, depth);
  }  // destroying the tree must not recurse either

  std::string objects;
  for (std::size_t i = 0; i < depth; ++i) objects += "{\"a\":";
  objects += "1" + std::string(depth, '}');
  {
    Tree tree = parse(objects, "deep");
    EXPECT_EQ(size(tree), 2 * depth + 1);  // every key is a node of its own
    Node n = root(tree);
    std::size_t levels = 0;
    for (std::optional<Node> m = n; m && kind(*m) == Kind::object; m = member(*m, "a")) ++levels;
    EXPECT_EQ(levels, depth);
  }

  EXPECT_NE(parse_failure(std::string(depth, '[')), "");
  EXPECT_NE(parse_failure(objects.substr(0, objects.size() - 1)), "");
}

TEST(JsonParse, NestingBeyondTheLimitIsAnError) {
  const std::string message = "The document nests deeper than 100000 arrays and objects.";
  struct Case {
    std::string text;
    std::size_t offset;  // of the bracket one level too deep
  };
  std::string objects;
  for (std::size_t i = 0; i <= max_depth; ++i) objects += "{\"k\":";
  const Case cases[] = {
      {std::string(max_depth + 1, '[') + std::string(max_depth + 1, ']'), max_depth},
      {std::string(max_depth, '[') + "{}" + std::string(max_depth, ']'), max_depth},
      {objects, objects.size() - 5},
      // Ten million brackets end where the limit is reached, not after the reader's stack grew.
      {std::string(10'000'000, '['), max_depth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 12));
    EXPECT_EQ(parse_failure(c.text), "modinfo.json: JSON parse error at offset " + std::to_string(c.offset) + ": " + message);
  }
}

TEST(JsonParse, MoreValuesThanTheLimitIsAnError) {
  const std::string message = "The document holds more than 5 values.";
  struct Case {
    std::string text;
    bool within;
  };
  const Case cases[] = {
      {"[1,2,3,4]", true},             // the array and its four elements
      {"[1,2,3,4,5]", false},
      {R"({"a":1,"b":[]})", true},       // keys are values too
      {R"({"a":1,"b":2,"c":3})", false},
      {"[[[[[]]]]]", true},
      {"[[[[[[]]]]]]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.within) {
      EXPECT_EQ(size(parse(c.text, "t", 5)), 5u);
    } else {
      std::string what;
      try {
        parse(c.text, "answer", 5);
      } catch (const Error& e) {
        what = e.what();
      }
      EXPECT_EQ(what.rfind("answer: JSON parse error at offset ", 0), 0u) << what;
      EXPECT_TRUE(what.size() > message.size() && what.ends_with(message)) << what;
    }
  }
  // Without a limit, any number of values is read.
  std::string many = "[0";
  for (int i = 0; i < 2000000; ++i) many += ",0";
  EXPECT_EQ(size(parse(many + "]", "t")), 2000002u);
}

TEST(JsonParse, KeysAndStringsAreDecodedInPlace) {
  // Escapes shrink the text they are decoded from; neighbours must stay intact.
  Tree tree = parse(R"({"a\u0062": "x\ty", "n": [12,-3,4.5e1,"\"q\""], "\u00e9": {"": true}})", "t");
  Node r = root(tree);
  ASSERT_TRUE(member(r, "ab"));
  EXPECT_EQ(text(*member(r, "ab")), "x\ty");
  auto items = elements(*member(r, "n"));
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(integer(items[0]), 12);
  EXPECT_EQ(integer(items[1]), -3);
  EXPECT_EQ(text(items[2]), "4.5e1");
  EXPECT_EQ(text(items[3]), "\"q\"");
  auto inner = member(r, "\xc3\xa9");
  ASSERT_TRUE(inner);
  auto empty_key = member(*inner, "");
  ASSERT_TRUE(empty_key);
  EXPECT_TRUE(boolean(*empty_key));
  // Other kinds read as nothing in particular rather than as a neighbour's bytes.
  EXPECT_EQ(text(items[0]), "");
  EXPECT_EQ(integer(items[2]), 0);
  EXPECT_FALSE(boolean(items[0]));
}

TEST(JsonSetText, ReplacesTheNodeAndKeepsItsNeighbours) {
  struct Case {
    std::string json;
    std::string replacement;
  };
  // The replaced value under "x" is a text, a number, a scalar, an empty and a full container.
  const Case cases[] = {
      {R"({"x": "both", "y": [1], "z": "after"})", "Both"},
      {R"({"x": "b", "y": [1], "z": "after"})", "longer than before"},
      {R"({"x": 12.5, "y": [1], "z": "after"})", "n"},
      {R"({"x": null, "y": [1], "z": "after"})", ""},
      {R"({"x": [], "y": [1], "z": "after"})", ""},
      {R"({"x": {"a": [1, {"b": 2}], "c": "d"}, "y": [1], "z": "after"})", ""},
      {R"({"x": [[[]], [1, 2], {"q": 3}], "y": [1], "z": "after"})", "text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Tree tree = parse(c.json, "t");
    set_text(tree, *member(root(tree), "x"), c.replacement);
    Node r = root(tree);
    auto ms = members(r);
    ASSERT_EQ(ms.size(), 3u);
    EXPECT_EQ(ms[0].first, "x");
    EXPECT_EQ(kind(ms[0].second), Kind::text);
    EXPECT_EQ(text(ms[0].second), c.replacement);
    EXPECT_EQ(ms[1].first, "y");
    EXPECT_EQ(integer(elements(ms[1].second).at(0)), 1);
    EXPECT_EQ(ms[2].first, "z");
    EXPECT_EQ(text(*member(r, "z")), "after");
  }

  // An array element in the middle, replaced by text: the elements after it are still found.
  Tree tree = parse(R"([{"a": [1, 2, 3]}, [4, [5]], "last"])", "t");
  set_text(tree, elements(root(tree))[1], "mid");
  set_text(tree, elements(root(tree))[0], "first");
  auto items = elements(root(tree));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(text(items[0]), "first");
  EXPECT_EQ(text(items[1]), "mid");
  EXPECT_EQ(text(items[2]), "last");
}

TEST(JsonParse, KindNames) {
  EXPECT_EQ(kind_name(Kind::null), "null");
  EXPECT_EQ(kind_name(Kind::boolean), "bool");
  EXPECT_EQ(kind_name(Kind::integer), "integer");
  EXPECT_EQ(kind_name(Kind::number), "number");
  EXPECT_EQ(kind_name(Kind::text), "string");
  EXPECT_EQ(kind_name(Kind::object), "object");
  EXPECT_EQ(kind_name(Kind::array), "array");
}

}  // namespace
}  // namespace corvane::json
