/*
 * Feeds word lists to command_interface and value strings to split_list, then compares the
 * operation, options, remaining words and warning text that come back. One table drives the main
 * test: each row states a whole expected result, so a flag or text that a row leaves out is
 * checked to be false or empty, not skipped. A second test derives the accepted spellings of each
 * command word from its singular form, and a third covers list splitting. Parses share no state
 * here, so rows can be added or reordered freely.
 */
#include "opt.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/support.hpp"

namespace corvane::opt {
namespace {

using corvane::testing::warn_prefix;

// Builds the full expected line, newline included, so rows can join several: invalid("MOD") +
// invalid("P") demands both lines, in that order, with nothing between them.
std::string invalid(const std::string& key) { return warn_prefix + "received invalid option " + key + "\n"; }

// Rows fill this struct by position. A new field belongs at the end, where rows that omit it get
// its default; put anywhere else, it shifts the values of every row.
struct Case {
  std::string name;
  // Each element is one whole word, so a blank inside it belongs to the word: {"-p=a b"} is a
  // single word whose value is "a b".
  std::vector<std::string> words;
  Operation operation = Operation::generalHelp;
  std::string flags;                  // h S V y r: the flags that end up true
  std::map<char, std::string> texts;  // d f m p u: the texts that end up not empty
  // Plain words in input order. The list is compared whole, so order, count and repeats matter.
  std::vector<std::string> args;
  // The exact error output for the row; an empty string demands that nothing is printed.
  std::string warnings;
};

// Neighbouring rows pin rules that are easily confused. "--profile=" followed by "default" sets p
// to "default", since a long option with nothing after its = takes the next word, while "-p="
// followed by "list-mods" leaves p empty and still runs list-mods. Likewise "--raw" takes the
// following word and "-r" does not, and "--h" takes one where "--help" does not. In "-y lm" the
// flag is set first, then the plain token sends the whole word "-y lm" to args, so no command is
// found.
const std::vector<Case> cases = {
    {"nothing", {}, Operation::generalHelp, "", {}, {}, ""},

    // Command words: exact, first one wins, other plain words kept.
    {"two-letter word", {"am"}, Operation::addMods, "", {}, {}, ""},
    {"singular word", {"occupy-profile"}, Operation::occupyProfiles, "", {}, {}, ""},
    {"second command word dropped", {"list-mods", "list-profiles"}, Operation::listMods, "", {}, {}, ""},
    {"extra word before command", {"foo", "list-mods"}, Operation::listMods, "", {}, {"foo"}, ""},
    {"first of many wins", {"foo", "am", "lp", "bar"}, Operation::addMods, "", {}, {"foo", "bar"}, ""},
    {"case-sensitive words", {"LM", "List-Mods"}, Operation::generalHelp, "", {}, {"LM", "List-Mods"}, ""},
    {"help and list are no command words", {"help", "list"}, Operation::generalHelp, "", {}, {"help", "list"}, ""},
    {"empty word is a plain word", {""}, Operation::generalHelp, "", {}, {""}, ""},
    {"leading blank keeps the whole word", {" lm"}, Operation::generalHelp, "", {}, {" lm"}, ""},
    {"options and command in any order", {"-y", "rm", "-p=a"}, Operation::removeMods, "y", {{'p', "a"}}, {}, ""},

    // Every spelling of a value.
    {"short with =", {"-p=default"}, Operation::generalHelp, "", {{'p', "default"}}, {}, ""},
    {"short with :", {"-p:default"}, Operation::generalHelp, "", {{'p', "default"}}, {}, ""},
    {"short glued", {"-pdefault"}, Operation::generalHelp, "", {{'p', "default"}}, {}, ""},
    {"long with =", {"--profile=default"}, Operation::generalHelp, "", {{'p', "default"}}, {}, ""},
    {"long with :", {"--profile:default"}, Operation::generalHelp, "", {{'p', "default"}}, {}, ""},
    {"long takes next word", {"--profile", "default"}, Operation::generalHelp, "", {{'p', "default"}}, {}, ""},
    {"short never takes next word", {"-p", "default"}, Operation::generalHelp, "", {}, {"default"}, ""},
    {"later value replaces earlier", {"-p=a", "-p=b"}, Operation::generalHelp, "", {{'p', "b"}}, {}, ""},
    {"a later empty value replaces too",
     {"-d=x", "-f=x", "-m=x", "-p=x", "-u=x", "-d=", "-f:", "-m=", "-p=", "--url="},
     Operation::generalHelp,
     "",
     {},
     {},
     ""},
    {"space inside one value", {"-p=a b"}, Operation::generalHelp, "", {{'p', "a b"}}, {}, ""},
    {"tab inside one value", {"-m=a\tb"}, Operation::generalHelp, "", {{'m', "a\tb"}}, {}, ""},
    {"long = then next word", {"--profile=", "default"}, Operation::generalHelp, "", {{'p', "default"}}, {}, ""},
    {"long = as last word", {"--profile="}, Operation::generalHelp, "", {}, {}, ""},
    {"long takes nothing at the end", {"--profile"}, Operation::generalHelp, "", {}, {}, ""},
    {"short = ends its word", {"-p=", "list-mods"}, Operation::listMods, "", {}, {}, ""},
    {"blanks around = skipped",
     {"-p  =  a", "--mod = b"},
     Operation::generalHelp,
     "",
     {{'m', "b"}, {'p', "a"}},
     {},
     ""},
    {"value keeps its colon", {"-m=a:1.0"}, Operation::generalHelp, "", {{'m', "a:1.0"}}, {}, ""},
    {"long blank then rest ignored", {"--profile default", "x"}, Operation::generalHelp, "", {{'p', "x"}}, {}, ""},
    {"quoted long key", {"--\"profile\"=x"}, Operation::generalHelp, "", {{'p', "x"}}, {}, ""},
    {"unclosed quoted key", {"--\"yes"}, Operation::generalHelp, "y", {}, {}, ""},
    {"quoted key with a blank", {"--\"quoted key\"=v", "lm"}, Operation::listMods, "", {}, {}, invalid("quoted key")},
    {"quoted flag takes no word", {"--\"help\"", "lm"}, Operation::listMods, "h", {}, {}, ""},
    {"quoted key ends at the next quote", {"--\"profile\"=a\"b"}, Operation::generalHelp, "", {{'p', "a\"b"}}, {}, ""},
    {"blanks stay in a value's end", {"-p =  a b "}, Operation::generalHelp, "", {{'p', "a b "}}, {}, ""},
    {"every text option",
     {"-d/x", "--file=f g", "-m", "--url=u"},
     Operation::generalHelp,
     "",
     {{'d', "/x"}, {'f', "f g"}, {'u', "u"}},
     {},
     ""},
    {"long spellings of text options",
     {"--data=/d", "-ff", "--mod=m", "-uu"},
     Operation::generalHelp,
     "",
     {{'d', "/d"}, {'f', "f"}, {'m', "m"}, {'u', "u"}},
     {},
     ""},

    // Flags and groups of short options.
    {"-Sy is store with a value", {"-Sy"}, Operation::generalHelp, "S", {}, {}, ""},
    {"-hy is two flags", {"-hy"}, Operation::generalHelp, "hy", {}, {}, ""},
    {"-yh is two flags", {"-yh"}, Operation::generalHelp, "hy", {}, {}, ""},
    {"-hVy then a value", {"-hVyp=a"}, Operation::generalHelp, "hVy", {{'p', "a"}}, {}, ""},
    {"every flag", {"-S", "-V", "-r", "--help"}, Operation::generalHelp, "hSVr", {}, {}, ""},
    {"--raw swallows the next word", {"--raw", "list-mods"}, Operation::generalHelp, "r", {}, {}, ""},
    {"--store swallows the next word", {"--store", "x"}, Operation::generalHelp, "S", {}, {}, ""},
    {"-r does not swallow", {"-r", "list-mods"}, Operation::listMods, "r", {}, {}, ""},
    {"-S does not swallow", {"-S", "x"}, Operation::generalHelp, "S", {}, {"x"}, ""},
    {"--yes never takes a word", {"--yes", "lm"}, Operation::listMods, "y", {}, {}, ""},
    {"--help never takes a word", {"--help", "lm"}, Operation::listMods, "h", {}, {}, ""},
    {"--verbose never takes a word", {"--verbose", "lm"}, Operation::listMods, "V", {}, {}, ""},
    {"--store takes --yes as its value", {"--store", "--yes"}, Operation::generalHelp, "S", {}, {}, ""},
    {"--h is help and takes a word", {"--h", "lm"}, Operation::generalHelp, "h", {}, {}, ""},
    {"flag ignores its = value", {"--yes=no", "-h=x"}, Operation::generalHelp, "hy", {}, {}, ""},

    // Blanks inside a word.
    {"leading blanks before an option", {"  -p x"}, Operation::generalHelp, "", {{'p', "x"}}, {}, ""},
    {"blank ends a flag group", {"-h -y"}, Operation::generalHelp, "hy", {}, {}, ""},
    {"tab ends a flag group", {"-h\t-p=a"}, Operation::generalHelp, "h", {{'p', "a"}}, {}, ""},
    {"then a plain token is the whole word", {"-y lm"}, Operation::generalHelp, "y", {}, {"-y lm"}, ""},
    {"then a long option takes the next word", {"-y --raw", "lm"}, Operation::generalHelp, "yr", {}, {}, ""},
    {"trailing blank after a flag", {"-h ", "lm"}, Operation::listMods, "h", {}, {}, ""},

    // The empty key and unknown keys.
    {"-- swallows silently", {"--", "lm"}, Operation::generalHelp, "", {}, {}, ""},
    {"- alone does nothing", {"-"}, Operation::generalHelp, "", {}, {}, ""},
    {"- after a blank does nothing", {"-h -", "lm"}, Operation::listMods, "h", {}, {}, ""},
    {"the character after - is the key, a blank too", {"- p"}, Operation::generalHelp, "", {}, {}, invalid(" ")},
    {"unknown long with =", {"--data-dir=/tmp/x"}, Operation::generalHelp, "", {}, {}, invalid("data-dir")},
    {"unknown long consumes", {"--data-dir", "/tmp/x"}, Operation::generalHelp, "", {}, {}, invalid("data-dir")},
    {"keys are case-sensitive", {"--MOD=x", "-P=y"}, Operation::generalHelp, "", {}, {}, invalid("MOD") + invalid("P")},
    {"-help is h then e", {"-help"}, Operation::generalHelp, "h", {}, {}, invalid("e")},
    {"one warning per occurrence", {"-x", "-x", "lm"}, Operation::listMods, "", {}, {}, invalid("x") + invalid("x")},
    {"unknown key loses its value", {"--bogus", "list-mods"}, Operation::generalHelp, "", {}, {}, invalid("bogus")},
};

// Every field is checked for every row, so an option that sets a second field by mistake fails
// even where the row speaks of one field alone.
TEST(CommandInterface, ReadsEveryWordByTheTokenRules) {
  for (const Case& c : cases) {
    // The EXPECT checks let the loop run on after a failure, so this trace is what tells which row
    // a message belongs to.
    SCOPED_TRACE(c.name);
    // Must stand before the parse so that its warnings land in console.err, and inside the loop so
    // that one row's warnings don't reach the next row's comparison.
    corvane::testing::Console console;
    const CommandLine line = command_interface(c.words);
    EXPECT_EQ(line.operation, c.operation);
    // Looks for the letter anywhere in the string, so "hy" serves both "-hy" and "-yh". Case
    // counts: 'S' and 'V' are capitals here.
    const auto flag = [&](char letter) { return c.flags.find(letter) != std::string::npos; };
    // A missing letter yields an empty string, so an option never given and one given an empty
    // value look alike to these checks. The count comes first because at() throws on a missing
    // key, and operator[] is not available on a const map.
    const auto text = [&](char letter) { return c.texts.count(letter) ? c.texts.at(letter) : std::string(); };
    EXPECT_EQ(line.opts.help, flag('h'));
    EXPECT_EQ(line.opts.store, flag('S'));
    EXPECT_EQ(line.opts.verbose, flag('V'));
    EXPECT_EQ(line.opts.yes, flag('y'));
    EXPECT_EQ(line.opts.raw, flag('r'));
    EXPECT_EQ(line.opts.data, text('d'));
    EXPECT_EQ(line.opts.file, text('f'));
    EXPECT_EQ(line.opts.mod, text('m'));
    EXPECT_EQ(line.opts.profile, text('p'));
    EXPECT_EQ(line.opts.url, text('u'));
    EXPECT_EQ(line.args, c.args);
    // Compared whole rather than searched, so an extra, missing or reordered warning fails the
    // row.
    EXPECT_EQ(console.err.str(), c.warnings);
  }
}

// Takes the singular form as the source and derives the other two spellings: "occupy-profile" is
// also tried as "occupy-profiles" and "op". All three must give the same operation.
TEST(CommandInterface, KnowsAllCommandWords) {
  // The first letters of verb and type must form a different pair in each row. A second verb in
  // "a" for mods would also yield "am", and one word can't give two operations. Each entry needs a
  // dash, as the loop cuts the word there.
  const std::vector<std::pair<Operation, std::string>> types = {
      {Operation::addMods, "add-mod"},
      {Operation::addProfiles, "add-profile"},
      {Operation::eraseMods, "erase-mod"},
      {Operation::eraseProfiles, "erase-profile"},
      {Operation::getMods, "get-mod"},
      {Operation::getProfiles, "get-profile"},
      {Operation::listMods, "list-mod"},
      {Operation::listProfiles, "list-profile"},
      {Operation::listVersions, "list-version"},
      {Operation::makeMods, "make-mod"},
      {Operation::makeProfiles, "make-profile"},
      {Operation::occupyMods, "occupy-mod"},
      {Operation::occupyProfiles, "occupy-profile"},
      {Operation::removeMods, "remove-mod"},
      {Operation::showMods, "show-mod"},
      {Operation::showProfiles, "show-profile"},
      {Operation::updateMods, "update-mod"},
      {Operation::updateProfiles, "update-profile"},
  };
  for (const auto& [operation, singular] : types) {
    // Holds the part before the dash, not the dash itself: for "add-mod" find gives 3, and
    // substr(0, 3) is "add".
    const std::string dash = singular.substr(0, singular.find('-'));
    // The + 1 steps over the dash, so "add-mod" gives "mod" and its first letter is 'm'.
    const std::string type = singular.substr(singular.find('-') + 1);
    // The braces build the string from a list of characters, "am" for "add-mod". Joining the two
    // with + would add their character codes as integers instead.
    const std::string two_letters = {dash[0], type[0]};
    for (const std::string& word : {singular + "s", singular, two_letters}) {
      SCOPED_TRACE(word);
      const CommandLine line = command_interface({word});
      EXPECT_EQ(line.operation, operation);
      // The command word must be used up by the match; left in args, it would later be taken for
      // an operand.
      EXPECT_TRUE(line.args.empty());
    }
  }
}

// Only the space separates. Tabs and newlines stay inside a piece, so "a\nb c" gives "a\nb" and
// "c". Leading, trailing and repeated spaces produce no empty pieces, and equal pieces are both
// kept.
TEST(SplitList, SplitsAtSingleSpacesOnly) {
  // Hides the table of the same name above for the rest of this test. In "a:1.0 :2.0  b" the colon
  // splits nothing, so ":2.0" comes out as a piece of its own and the double space adds none.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {}},
      {"a", {"a"}},
      {"a:1.0 :2.0  b", {"a:1.0", ":2.0", "b"}},
      {"  a  b ", {"a", "b"}},
      {"a\tb", {"a\tb"}},
      {"a\nb c", {"a\nb", "c"}},
      {"x x", {"x", "x"}},
      {"   ", {}},
  };
  for (const auto& [value, pieces] : cases) {
    SCOPED_TRACE(value);
    // Compares whole vectors, so a value of nothing but spaces must give no pieces at all, not one
    // empty piece.
    EXPECT_EQ(split_list(value), pieces);
  }
}

}  // namespace
}  // namespace corvane::opt
