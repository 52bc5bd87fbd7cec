#include "cfg.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace std::string_literals;

#include "global.hpp"
#include "support/support.hpp"

namespace corvane::cfg {

// Readable documents in failure messages.
void PrintTo(const Document& d, std::ostream* os) {
  for (const Section& s : d.sections) {
    *os << "[" << ::testing::PrintToString(s.name) << "]";
    for (const Entry& e : s.entries) *os << " " << ::testing::PrintToString(e.key) << "=" << ::testing::PrintToString(e.value);
    *os << "; ";
  }
}

namespace {

using testing::TempDir;
using testing::read_file;
using testing::write_file;

std::string show(const CfgEvent& e) {
  switch (e.kind) {
    case EventKind::cfgEof: return "eof";
    case EventKind::cfgSectionStart: return "section [" + e.section + "]";
    case EventKind::cfgKeyValuePair: return "entry " + e.key + "=" + e.value + " @" + std::to_string(e.line);
    case EventKind::cfgOption: return "option " + e.key + ":" + e.value + " @" + std::to_string(e.line);
    case EventKind::cfgError: return "error " + e.msg;
  }
  return "?";
}

// The events up to and including the first cfgEof, and one more to show that the end repeats.
std::vector<std::string> events(const std::string& bytes) {
  Reader reader(bytes, "h");
  std::vector<std::string> out;
  for (std::size_t i = 0; i <= bytes.size() + 2; ++i) {
    CfgEvent e = reader.next();
    out.push_back(show(e));
    if (e.kind == EventKind::cfgEof) {
      EXPECT_EQ(show(reader.next()), "eof");
      return out;
    }
  }
  ADD_FAILURE() << "no end of input";
  return out;
}

struct EventCase {
  std::string input;
  std::vector<std::string> expected;
};

TEST(CfgReader, EventSequencesAndMessages) {
  const std::vector<EventCase> cases = {
      // The value is taken from the next line; the stray "=" is an error that uses itself up.
      {"a=\nb=1", {"entry a=b @1", "error h(2, 2) Error: invalid token: =", "entry 1= @2", "eof"}},
      {"a: b", {"entry a=b @1", "eof"}},
      {"name=My Profile ; comment", {"entry name=My Profile @1", "eof"}},
      {"x=\"a\\tb\"", {"entry x=a\tb @1", "eof"}},
      {"x=r\"a\\tb\"", {"entry x=a\\tb @1", "eof"}},
      {"x=R\"a\\\"", {"entry x=a\\ @1", "eof"}},
      {"x=\"\"\"one\r\ntwo\"\"\"", {"entry x=one\ntwo @1", "eof"}},
      {"[]\na=1", {"error h(2, 1) Error: ']' expected, but found: a", "entry a=1 @2", "eof"}},
      {"", {"eof"}},
      {"name=\"abc\n[mods]\na=1.0",
       {"error h(1, 9) Error: symbol expected, but found: abc", "section [mods]", "entry a=1.0 @3", "eof"}},
      // Byte-order mark, NUL, breaks and the end position.
      {"\xEF\xBB\xBF=", {"error h(1, 1) Error: invalid token: =", "eof"}},
      {"a=1\0b=2"s, {"entry a=1 @1", "eof"}},
      {"a=1\r\n\r\n  :", {"entry a=1 @1", "error h(3, 3) Error: invalid token: :", "eof"}},
      {"a=\rb\r=", {"entry a=b @1", "error h(3, 1) Error: invalid token: =", "eof"}},
      {"a=\n", {"error h(2, 0) Error: symbol expected, but found: [EOF]", "eof"}},
      {"a=  # no value", {"error h(1, 14) Error: symbol expected, but found: [EOF]", "eof"}},
      {"a=[x]", {"error h(1, 3) Error: symbol expected, but found: [", "entry x= @1",
                 "error h(1, 5) Error: invalid token: ]", "eof"}},
      // Bare words.
      {"a+b", {"entry a= @1", "entry +b= @1", "eof"}},
      {"k=a\tb", {"entry k=a @1", "entry b= @1", "eof"}},
      {"-k=-1", {"entry -k=-1 @1", "eof"}},
      {"k=1.2.3-rc.2  \n", {"entry k=1.2.3-rc.2 @1", "eof"}},
      {"k\n--o", {"entry k= @1", "option o: @2", "eof"}},
      // Options.
      {"--opt:1\n--x=y", {"option opt:1 @1", "option x:y @2", "eof"}},
      {"--\n", {"error h(2, 0) Error: symbol expected, but found: [EOF]", "eof"}},
      {"--=", {"error h(1, 3) Error: symbol expected, but found: =", "eof"}},
      {"--\nk=1", {"option k:1 @1", "eof"}},
      {"--", {"error h(1, 2) Error: symbol expected, but found: [EOF]", "eof"}},
      // Headings.
      {"[mods]\n[\"my mods\"]", {"section [mods]", "section [my mods]", "eof"}},
      {"[a b", {"error h(1, 4) Error: ']' expected, but found: [EOF]", "eof"}},
      {"[=]", {"error h(1, 2) Error: symbol expected, but found: =", "eof"}},
      {"[a=1", {"error h(1, 3) Error: ']' expected, but found: =", "error h(1, 3) Error: invalid token: =",
                "entry 1= @1", "eof"}},
      {"]", {"error h(1, 1) Error: invalid token: ]", "eof"}},
      // Escapes.
      {"x=\"\\n\\N\\l\\L|\\r\\R\\c\\C|\\t\\T\\f\\F\\v\\V\\e\\E\\a\\A\\b\\B|\\\"\\'\\\\\"",
       {"entry x=\n\n\n\n|\r\r\r\r|\t\t\f\f\v\v\x1b\x1b\a\a\b\b|\"'\\ @1", "eof"}},
      {"x=\"\\x41\\X4a\\x4G\\xg\\x\"", {"entry x=AJ\x04G\0g\0 @1"s, "eof"}},
      {"x=\"\\65\\065x\\255\"", {"entry x=AAx\xff @1", "eof"}},
      {"x=\"\\xfF\\XAf\\xe\"", {"entry x=\xff\xaf\x0e @1", "eof"}},
      // A value far beyond a byte is refused, not taken modulo some width.
      {"x=\"\\4294967361\"", {"error h(1, 15) Error: symbol expected, but found: ", "eof"}},
      {"x=\"\\0657\"", {"error h(1, 9) Error: symbol expected, but found: ", "eof"}},
      {"x=\"a\\qb\" y", {"error h(1, 8) Error: symbol expected, but found: aqb", "entry y= @1", "eof"}},
      {"x=\"\\256\"", {"error h(1, 8) Error: symbol expected, but found: ", "eof"}},
      {"x=\"a\\\nb=1", {"error h(1, 5) Error: symbol expected, but found: a", "entry b=1 @2", "eof"}},
      {"\"q", {"error h(1, 2) Error: invalid token: q", "eof"}},
      // Long texts.
      {"x=\"\"\"\na\"\"b\rc\"\"\"", {"entry x=a\"\"b\nc @1", "eof"}},
      {"x=\"\"\"ab\r\ncd", {"error h(2, 2) Error: symbol expected, but found: ab\ncd", "eof"}},
      {"x=\"\"\"a\"\"\"\"", {"entry x=a @1", "error h(1, 10) Error: invalid token: ", "eof"}},
      {"x=\"\"", {"entry x= @1", "eof"}},
      // The key's line, for a key on its own line before its value.
      {"\n\nk\n=\nv", {"entry k=v @3", "eof"}},
      {"\n\"\"\"a\nb\"\"\"=1", {"entry a\nb=1 @2", "eof"}},
  };
  for (const EventCase& c : cases) {
    EXPECT_EQ(events(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(CfgReader, ReadsAStreamFromTheStart) {
  std::istringstream in("name=x\n[mods]\na=1\n");
  Reader reader(in, "p");
  EXPECT_EQ(show(reader.next()), "entry name=x @1");
  EXPECT_EQ(show(reader.next()), "section [mods]");
  EXPECT_EQ(show(reader.next()), "entry a=1 @3");
  EXPECT_EQ(show(reader.next()), "eof");
}

// Whatever the bytes, the reader reaches the end, each event using up input.
TEST(CfgReader, EveryInputReachesTheEnd) {
  const std::string alphabet = std::string("\"\\[]=:-#;rRx1a \t\n\r\xEF\xBB\xBF", 22) + std::string(1, '\0');
  std::mt19937 rng(4);
  for (int round = 0; round < 20000; ++round) {
    std::string input;
    std::size_t length = rng() % 40;
    for (std::size_t i = 0; i < length; ++i) input += alphabet[rng() % alphabet.size()];
    Reader reader(input, "f");
    bool ended = false;
    for (std::size_t i = 0; i <= input.size() + 1 && !ended; ++i) {
      CfgEvent e = reader.next();
      if (e.kind == EventKind::cfgError) {
        ASSERT_EQ(e.msg.rfind("f(", 0), 0u) << e.msg;
      }
      ended = e.kind == EventKind::cfgEof;
    }
    ASSERT_TRUE(ended) << "input: " << input;
  }
}

Loaded load_text(const std::string& text) {
  Reader reader(text, "h");
  return load(reader);
}

Document doc(std::vector<Section> sections) {
  Document d;
  d.sections = std::move(sections);
  return d;
}

TEST(CfgDocument, Loading) {
  struct Case {
    std::string input;
    Document expected;
    bool error;
  };
  const std::vector<Case> cases = {
      {"", doc({}), false},
      {"[mods]\na=1\na=2", doc({{"mods", {{"a", "2"}}}}), false},
      // A heading without entries leaves no section; a repeated one continues its section.
      {"[empty]\n[mods]\na=1\n[x]\nk\n[mods]\nb=2\na=3",
       doc({{"mods", {{"a", "3"}, {"b", "2"}}}, {"x", {{"k", ""}}}}), false},
      {"name=v\n--opt:1\n[mods]\na=1", doc({{"", {{"name", "v"}, {"--opt", "1"}}}, {"mods", {{"a", "1"}}}}), false},
      {"[Mods]\nA=1\n[mods]\na=1", doc({{"Mods", {{"A", "1"}}}, {"mods", {{"a", "1"}}}}), false},
      // Loading stops at the first error.
      {"a=1\n=\nb=2", doc({{"", {{"a", "1"}}}}), true},
      {"[mods]\na=1\n[x\nb=2", doc({{"mods", {{"a", "1"}}}}), true},
  };
  for (const Case& c : cases) {
    Loaded loaded = load_text(c.input);
    EXPECT_EQ(loaded.doc, c.expected) << "input: " << c.input;
    EXPECT_EQ(loaded.error, c.error) << "input: " << c.input;
  }
}

TEST(CfgDocument, LoadingAFileThatCannotBeOpenedThrows) {
  TempDir dir;
  for (const std::string& path : {dir / "missing", dir.path}) {
    try {
      load(path);
      ADD_FAILURE() << "no error for " << path;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "cannot open: " + path);
    }
  }
  write_file(dir / "profile", "\xEF\xBB\xBFname=x\n[mods]\na=1\n");
  EXPECT_EQ(load(dir / "profile").doc, doc({{"", {{"name", "x"}}}, {"mods", {{"a", "1"}}}}));
}

TEST(CfgDocument, ValueAndSet) {
  Document d = load_text("name=x\n[mods]\na=1\nb\n").doc;
  EXPECT_EQ(value(d, "mods", "a", "-"), "1");
  EXPECT_EQ(value(d, "mods", "b", "-"), "");
  EXPECT_EQ(value(d, "mods", "c", "-"), "-");
  EXPECT_EQ(value(d, "other", "a", "-"), "-");
  EXPECT_EQ(value(d, "Mods", "a", "-"), "-");

  set(d, "mods", "b", "2");  // in place
  set(d, "mods", "c", "3");  // end of its section
  set(d, "", "x", "y");      // the top section exists: end of it
  set(d, "new", "k", "v");   // end of the document
  EXPECT_EQ(d, doc({{"", {{"name", "x"}, {"x", "y"}}},
                    {"mods", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
                    {"new", {{"k", "v"}}}}));
}

// Lookups go through the document's index; sections filled in or extended by hand must still be
// found, and a key set twice must stay one entry.
TEST(CfgDocument, ValueAndSetOnSectionsFilledInByHand) {
  Document d = doc({{"", {{"name", "x"}}}, {"mods", {{"a", "1"}, {"b", ""}}}});
  EXPECT_EQ(value(d, "mods", "a", "-"), "1");
  EXPECT_EQ(value(d, "mods", "c", "-"), "-");
  set(d, "mods", "b", "2");
  set(d, "new", "k", "v");
  set(d, "new", "k", "w");
  EXPECT_EQ(value(d, "new", "k", "-"), "w");

  // Indexed by now; entries and sections added by hand afterwards.
  d.sections[1].entries.push_back(Entry{"z", "1"});
  d.sections.push_back(Section{"late", {{"q", "1"}}});
  EXPECT_EQ(value(d, "mods", "z", "-"), "1");
  EXPECT_EQ(value(d, "late", "q", "-"), "1");
  set(d, "mods", "z", "2");
  set(d, "late", "q", "2");
  set(d, "late", "r", "3");
  EXPECT_EQ(d, doc({{"", {{"name", "x"}}},
                    {"mods", {{"a", "1"}, {"b", "2"}, {"z", "2"}}},
                    {"new", {{"k", "w"}}},
                    {"late", {{"q", "2"}, {"r", "3"}}}}));
}

TEST(CfgWriter, WrittenForm) {
  struct Case {
    Document document;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {doc({}), ""},
      {doc({{"", {{"name", "My Profile"}}}, {"mods", {{"a", "1.2.3"}}}}), "name=My Profile\n[mods]\na=1.2.3\n"},
      {doc({{"mods", {{"a", ""}, {"b", "(x)"}}}}), "[mods]\na\nb=\"(x)\"\n"},
      {doc({{"", {{"k", "say \"hi\" now"}}}}), "k=\"\"\"say \"hi\" now\"\"\"\n"},
      {doc({{"", {{"k", "a\\b\r\nc\nd\re\tf"}}}}), "k=\"a\\\\b\\c\\lc\\nd\\ce\tf\"\n"},
      {doc({{"", {{"k", "line\n\"two\" x"}}}}), "k=\"\"\"line\n\"two\" x\"\"\"\n"},
      // A value ending in a quote would close the long text early.
      {doc({{"", {{"k", "say \"hi\""}}}}), "k=\"say \\\"hi\\\"\"\n"},
      {doc({{"", {{"--opt", "1"}, {"--flag", ""}, {"--my opt", "a b"}}}}), "--opt:1\n--flag\n--my opt:a b\n"},
      {doc({{"", {{"--a+b", "1"}}}}), "--\"a+b\":1\n"},
      {doc({{"my mods", {{"k", "v"}}}, {"a+b", {{"k", "v"}}}}), "[my mods]\nk=v\n[\"a+b\"]\nk=v\n"},
      {doc({{"mods", {{"a", "1"}}}, {"", {{"b", "2"}}}}), "[mods]\na=1\n[\"\"]\nb=2\n"},
      {doc({{"", {{"", "v"}, {" k", "v"}, {"k", " v"}, {"k2", "--v"}}}}),
       "\"\"=v\n\" k\"=v\nk=\" v\"\nk2=\"--v\"\n"},
      {doc({{"", {{"k", std::string("a\0\"b", 4)}}}}), "k=\"a\\x00\\\"b\"\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written(c.document), c.expected);
  }
}

// Reading the written form back gives the document; for each text in each place it can stand.
void expect_round_trip(const Document& d) {
  std::string text = written(d);
  Loaded back = load_text(text);
  EXPECT_FALSE(back.error) << "written: " << text;
  EXPECT_EQ(back.doc, d) << "written: " << text;
}

TEST(CfgWriter, AwkwardTextsRoundTrip) {
  const std::vector<std::string> texts = {
      "plain",
      "My Profile",
      " lead",
      "trail ",
      " ",
      "--dash",
      "-",
      "---",
      "\"",
      "\"\"",
      "say \"hi\"",
      "\"start",
      "end\"",
      "a\"\"\"b",
      "\"\"\"",
      "back\\slash\\",
      "\\n",
      "cr\rlf\ncrlf\r\nend",
      "\r",
      "\n",
      "\nlead",
      "quote\"\nlf",
      "\nquote\"",
      "quote\"\rcr",
      std::string("nul\0byte", 8),
      std::string("\0", 1),
      std::string("nul\0\"quote", 10),
      std::string("\\x00\0" "1", 6),
      "tab\there",
      "a+b=c:d[e]f#g;h",
      "#comment",
      ";x",
      "r\"raw\"",
      "r",
      "\xEF\xBB\xBF" "bom",
      "caf\xC3\xA9",
      "\x01\x7f",
      "[",
      "=",
  };
  for (const std::string& t : texts) {
    if (!t.empty()) expect_round_trip(doc({{"", {{"k", t}}}}));  // "" is a bare key, covered below
    expect_round_trip(doc({{"", {{t, "v"}, {t + "x", ""}}}}));
    expect_round_trip(doc({{"", {{"--" + t, t}}}}));
    expect_round_trip(doc({{"mods", {{"a", "1"}}}, {t, {{"k", t}}}}));
    expect_round_trip(doc({{t, {{t, t}}}}));
  }
  expect_round_trip(doc({{"", {{"", ""}, {"--", ""}, {"k", ""}}}}));
  expect_round_trip(doc({{"mods", {{"a", "1"}}}, {"", {{"", "top after mods"}}}}));
}

// Only the first bytes of a file can be taken for a byte-order mark, so only a text standing
// there is quoted for beginning with one.
TEST(CfgWriter, ByteOrderMarkIsQuotedOnlyAtTheStartOfTheFile) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string name;
    Document document;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"first key", doc({{"", {{bom + "k", "v"}}}}), "\"" + bom + "k\"=v\n"},
      {"first key, a bare key", doc({{"", {{bom, ""}}}}), "\"" + bom + "\"\n"},
      {"later key", doc({{"", {{"a", "1"}, {bom + "k", "v"}}}}), "a=1\n" + bom + "k=v\n"},
      {"value", doc({{"", {{"k", bom + "v"}}}}), "k=" + bom + "v\n"},
      {"first section name", doc({{bom + "s", {{bom + "k", "v"}}}}), "[" + bom + "s]\n" + bom + "k=v\n"},
      {"first option", doc({{"", {{"--" + bom + "o", bom}}}}), "--" + bom + "o:" + bom + "\n"},
      {"top section after another", doc({{"mods", {{"a", "1"}}}, {"", {{bom + "k", "v"}}}}),
       "[mods]\na=1\n[\"\"]\n" + bom + "k=v\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(written(c.document), c.expected);
    expect_round_trip(c.document);
  }
}

// Documents of random texts over the bytes that matter to the format.
TEST(CfgWriter, RandomDocumentsRoundTrip) {
  const std::string alphabet = std::string("\"\\[]=:-#;rx1 \t\n\r\xEF") + std::string(1, '\0');
  std::mt19937 rng(7);
  auto text = [&] {
    std::string t;
    std::size_t length = rng() % 8;
    for (std::size_t i = 0; i < length; ++i) t += alphabet[rng() % alphabet.size()];
    return t;
  };
  for (int round = 0; round < 3000; ++round) {
    Document d;
    std::size_t sections = rng() % 3;
    for (std::size_t s = 0; s < sections; ++s) {
      std::size_t entries = 1 + rng() % 3;
      for (std::size_t e = 0; e < entries; ++e) set(d, text(), text(), text());
    }
    expect_round_trip(d);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(CfgWriter, WriteReplacesTheFile) {
  TempDir dir;
  write_file(dir / "profile", "old contents that are longer than the new ones\n");
  Document d = doc({{"", {{"name", "x"}}}, {"mods", {{"a", "1.2.3"}}}});
  write(d, dir / "profile");
  EXPECT_EQ(read_file(dir / "profile"), "name=x\n[mods]\na=1.2.3\n");
  EXPECT_EQ(load(dir / "profile").doc, d);
  try {
    write(d, dir.path + "/no/profile");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot open: " + (dir.path + "/no/profile"));
  }
}

}  // namespace
}  // namespace corvane::cfg
