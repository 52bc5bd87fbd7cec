/*
 * Turns the words of a command line into an operation, a set of options and the remaining plain
 * arguments. command_interface walks the words through a Reader and looks at how each token
 * starts: two dashes go to read_long, one dash to read_short, and the rest is a command word or an
 * argument. Both option readers end in apply, which stores the value under its key. The Reader's
 * position is shared with read_long, so a word taken as a value is not parsed a second time.
 * split_list is separate and cuts a single value into pieces.
 */
#include "opt.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "global.hpp"

namespace corvane::opt {

namespace {

// Each operation has three spellings: plural, singular and a two-letter short form. The size must
// match the number of rows: missing rows would be filled with empty texts, and an empty word on
// the command line would then match one of them as a command.
constexpr std::array<std::pair<std::string_view, Operation>, 54> command_words = {{
    {"add-mods", Operation::addMods},
    {"add-mod", Operation::addMods},
    {"am", Operation::addMods},
    {"add-profiles", Operation::addProfiles},
    {"add-profile", Operation::addProfiles},
    {"ap", Operation::addProfiles},
    {"erase-mods", Operation::eraseMods},
    {"erase-mod", Operation::eraseMods},
    {"em", Operation::eraseMods},
    {"erase-profiles", Operation::eraseProfiles},
    {"erase-profile", Operation::eraseProfiles},
    {"ep", Operation::eraseProfiles},
    {"get-mods", Operation::getMods},
    {"get-mod", Operation::getMods},
    {"gm", Operation::getMods},
    {"get-profiles", Operation::getProfiles},
    {"get-profile", Operation::getProfiles},
    {"gp", Operation::getProfiles},
    {"list-mods", Operation::listMods},
    {"list-mod", Operation::listMods},
    {"lm", Operation::listMods},
    {"list-profiles", Operation::listProfiles},
    {"list-profile", Operation::listProfiles},
    {"lp", Operation::listProfiles},
    {"list-versions", Operation::listVersions},
    {"list-version", Operation::listVersions},
    {"lv", Operation::listVersions},
    {"make-mods", Operation::makeMods},
    {"make-mod", Operation::makeMods},
    {"mm", Operation::makeMods},
    {"make-profiles", Operation::makeProfiles},
    {"make-profile", Operation::makeProfiles},
    {"mp", Operation::makeProfiles},
    {"occupy-mods", Operation::occupyMods},
    {"occupy-mod", Operation::occupyMods},
    {"om", Operation::occupyMods},
    {"occupy-profiles", Operation::occupyProfiles},
    {"occupy-profile", Operation::occupyProfiles},
    {"op", Operation::occupyProfiles},
    {"remove-mods", Operation::removeMods},
    {"remove-mod", Operation::removeMods},
    {"rm", Operation::removeMods},
    {"show-mods", Operation::showMods},
    {"show-mod", Operation::showMods},
    {"sm", Operation::showMods},
    {"show-profiles", Operation::showProfiles},
    {"show-profile", Operation::showProfiles},
    {"sp", Operation::showProfiles},
    {"update-mods", Operation::updateMods},
    {"update-mod", Operation::updateMods},
    {"um", Operation::updateMods},
    {"update-profiles", Operation::updateProfiles},
    {"update-profile", Operation::updateProfiles},
    {"up", Operation::updateProfiles},
}};

// Matches the whole word exactly, case included; a prefix such as "add" is no command.
std::optional<Operation> command_word(std::string_view word) {
  for (const auto& [text, operation] : command_words)
    if (text == word) return operation;
  return std::nullopt;
}

bool blank(char c) { return c == ' ' || c == '\t'; }
bool separator(char c) { return c == ':' || c == '='; }

// Long and short spellings share this one table.
void apply(Opts& opts, std::string_view key, const std::string& value) {
  // Value-less options ignore the value passed in, and a repeated valued option keeps the last
  // one. An empty key does nothing, not even warn.
  if (key == "h" || key == "help")
    opts.help = true;
  else if (key == "S" || key == "store")
    opts.store = true;
  else if (key == "V" || key == "verbose")
    opts.verbose = true;
  else if (key == "y" || key == "yes")
    opts.yes = true;
  else if (key == "r" || key == "raw")
    opts.raw = true;
  else if (key == "d" || key == "data")
    opts.data = value;
  else if (key == "f" || key == "file")
    opts.file = value;
  else if (key == "m" || key == "mod")
    opts.mod = value;
  else if (key == "p" || key == "profile")
    opts.profile = value;
  else if (key == "u" || key == "url")
    opts.url = value;
  else if (!key.empty())
    global::warn({"received invalid option ", key});
}

// Reads the words one at a time; a long option may take the following word as its value.
struct Reader {
  // A reference, so the vector must outlive the Reader.
  const std::vector<std::string>& words;
  // Index of the first word not yet consumed.
  std::size_t next = 0;

  bool more() const { return next < words.size(); }
  // The whole next word, consumed; empty when there is none.
  std::string take() { return more() ? words[next++] : std::string(); }
};

// Returns the first position at or after pos that holds no blank, or the word's size when only
// blanks are left.
std::size_t skip_blanks(std::string_view word, std::size_t pos) {
  while (pos < word.size() && blank(word[pos])) ++pos;
  return pos;
}

// A long option at pos (just after "--"); it always ends the word.
void read_long(Opts& opts, std::string_view word, std::size_t pos, Reader& reader) {
  std::string_view key;
  // A quoted key may hold blanks and separators: --"a b"=c has the key a b and the value c.
  // Without a closing quote the rest of the word is the key.
  if (pos < word.size() && word[pos] == '"') {
    const std::size_t close = word.find('"', pos + 1);
    const std::size_t end = close == std::string_view::npos ? word.size() : close;
    key = word.substr(pos + 1, end - pos - 1);
    pos = close == std::string_view::npos ? word.size() : close + 1;
  } else {
    const std::size_t start = pos;
    while (pos < word.size() && !blank(word[pos]) && !separator(word[pos])) ++pos;
    key = word.substr(start, pos - start);
  }
  pos = skip_blanks(word, pos);
  std::string value;
  if (pos < word.size() && separator(word[pos])) {
    pos = skip_blanks(word, pos + 1);
    // A value after the separator stays in this word, as in --data=/x; when the word ends at the
    // separator, as in --data=, the next word is the value.
    value = pos == word.size() ? reader.take() : std::string(word.substr(pos));
  } else if (key != "help" && key != "verbose" && key != "yes") {
    // Without a separator, a key other than these three consumes the next word, whatever that word
    // looks like: --data followed by /x sets data to /x.
    value = reader.take();
  }
  apply(opts, key, value);
}

// Short options at pos (just after "-"). Returns where the next token of the word starts,
// or npos when the word is done.
std::size_t read_short(Opts& opts, std::string_view word, std::size_t pos) {
  while (true) {
    // A dash with nothing after it; the empty key makes apply ignore it.
    if (pos >= word.size()) {
      apply(opts, "", "");
      return std::string_view::npos;
    }
    const std::string_view key = word.substr(pos, 1);
    const std::size_t after = skip_blanks(word, pos + 1);
    const bool blanks_skipped = after > pos + 1;
    const bool has_rest = after < word.size();
    // These three can be grouped: -Vy sets verbose, then yes. Other keys treat the rest of the
    // word as their value, so -d/x and -d=/x both give data the value /x.
    const bool takes_rest = key != "V" && key != "h" && key != "y";
    // A separator gives even a groupable key the rest of the word, which ends the group.
    if (has_rest && (separator(word[after]) || takes_rest)) {
      std::size_t start = after;
      if (separator(word[start])) start = skip_blanks(word, start + 1);
      apply(opts, key, std::string(word.substr(start)));
      return std::string_view::npos;
    }
    apply(opts, key, "");
    if (!has_rest) return std::string_view::npos;
    // Blanks end a group of value-less short options; a new token starts after them.
    if (blanks_skipped) return after;
    pos = after;
  }
}

}  // namespace

// Parses words from left to right. One word can hold several tokens: "-V foo" given as one word
// sets verbose and then goes whole into args. Command words after the first are dropped rather
// than kept as arguments.
CommandLine command_interface(const std::vector<std::string>& words) {
  CommandLine line;
  bool operation_set = false;
  // The first command word on the line decides the operation.
  auto set_operation = [&](Operation operation) {
    if (operation_set) return;
    line.operation = operation;
    operation_set = true;
  };

  Reader reader{words};
  while (reader.more()) {
    // The position moves on before the word is parsed, so that take() in read_long yields the word
    // after this one.
    const std::string& word = reader.words[reader.next++];
    std::size_t pos = 0;
    bool first_token = true;
    while (pos != std::string_view::npos) {
      pos = skip_blanks(word, pos);
      // An empty word must get past this test on its first token; it then ends up in args instead
      // of vanishing.
      if (!first_token && pos == word.size()) break;
      first_token = false;
      // pos is at most word.size() here, which compare needs in order not to throw.
      if (word.compare(pos, 2, "--") == 0) {
        read_long(line.opts, word, pos + 2, reader);
        break;
      }
      if (pos < word.size() && word[pos] == '-') {
        pos = read_short(line.opts, word, pos + 1);
        continue;
      }
      // A plain word is always the whole word as given, options before a blank included.
      if (const auto operation = command_word(word))
        set_operation(*operation);
      else
        line.args.push_back(word);
      break;
    }
  }
  return line;
}

// Only the space separates: tabs and other blanks stay inside the pieces.
std::vector<std::string> split_list(const std::string& value) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t space = value.find(' ', start);
    // At the last piece space is npos, and substr cuts the oversized length down to the end of the
    // value. Two spaces in a row produce an empty piece, and an empty value produces a single
    // empty one; harvest receives them all.
    pieces.push_back(value.substr(start, space - start));
    if (space == std::string::npos) break;
    start = space + 1;
  }
  return global::harvest(pieces);
}

}  // namespace corvane::opt
