/*
 * Turns sectioned key/value text into a document and back again. The reader works in layers: bytes
 * are scanned into tokens, with at most one token held as lookahead, and tokens are joined into
 * events. Loading feeds these events to `set` one by one, while the name of the current section is
 * carried along. The document keeps its sections in order, and beside them an index of positions
 * that `set` maintains and `value` uses for lookups. The writer picks for each text the simplest
 * spelling that the scanner reads back unchanged, so a change to the scanning rules must be
 * matched in `plain`, `long_safe` and `escaped`.
 */
#include "cfg.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "global.hpp"

namespace corvane::cfg {

namespace {

constexpr std::string_view bom = "\xEF\xBB\xBF";
constexpr std::string_view three_quotes = "\"\"\"";

// Gives -1 for anything that is not a hex digit, so the same call serves as the test and as the
// value.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string slurp(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Space is included, so `a b` is one word, while tab, quotes, `=`, `:`, `#` and `;` end a word.
// Bytes from 0x80 up let UTF-8 text stand unquoted; callers holding a plain `char` must cast it to
// `unsigned char` first, or such bytes could arrive as negative values and be converted.
bool bare_char(unsigned char b) {
  return b == ' ' || b == '-' || b == '.' || b == '/' || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') ||
         b == '\\' || b == '_' || (b >= 'a' && b <= 'z') || b >= 0x80;
}

// ---- reader ----

Reader::Reader(std::string bytes, std::string path) : bytes_(std::move(bytes)), path_(std::move(path)) {
  // Every later bound check uses `stop_` and not the size, so nothing from the first NUL on is
  // looked at. The byte-order mark is skipped by moving `pos_` alone, which keeps it out of the
  // column count but inside the byte offsets.
  stop_ = bytes_.find('\0');
  if (stop_ == std::string::npos) stop_ = bytes_.size();
  if (stop_ >= bom.size() && std::string_view(bytes_).substr(0, bom.size()) == bom) pos_ = bom.size();
}

Reader::Reader(std::istream& in, std::string path) : Reader(slurp(in), std::move(path)) {}

// Moves within a line only; a line break has to go through `line_break`, which also moves the line
// count. Columns count bytes, so a two-byte UTF-8 character adds 2.
void Reader::step() {
  ++pos_;
  ++col_;
}

bool Reader::at_break() const { return pos_ < stop_ && (bytes_[pos_] == '\n' || bytes_[pos_] == '\r'); }

// Uses up one line break: LF, CR, or CR LF.
void Reader::line_break() {
  // The caller has checked `at_break`, so there is a byte to read here. Taking CR LF as a pair
  // keeps it from counting as two lines.
  if (bytes_[pos_] == '\r' && pos_ + 1 < stop_ && bytes_[pos_ + 1] == '\n') ++pos_;
  ++pos_;
  ++line_;
  col_ = 0;
}

// Line breaks are skipped like blanks, so a value may stand on a later line than its `=`. Comments
// need no line start: in `a = b # x` the bare word stops at `#`, and the next call skips the rest
// of the line.
void Reader::skip() {
  while (pos_ < stop_) {
    char c = bytes_[pos_];
    if (c == ' ' || c == '\t') {
      step();
    } else if (at_break()) {
      line_break();
    } else if (c == '#' || c == ';') {
      while (pos_ < stop_ && !at_break()) step();
    } else {
      return;
    }
  }
}

// A quoted or raw text; the opening quote is next.
void Reader::quoted(Token& token, bool raw) {
  step();
  token.kind = TokenKind::word;
  bool bad = false;
  while (true) {
    // An unclosed text ends before its line break, which the next token reads.
    if (pos_ >= stop_ || at_break()) {
      token.kind = TokenKind::invalid;
      return;
    }
    char c = bytes_[pos_];
    if (c == '"') {
      step();
      if (bad) token.kind = TokenKind::invalid;
      return;
    }
    // In a raw text the backslash is an ordinary byte, so nothing can escape a quote there and the
    // first one ends the text.
    if (c != '\\' || raw) {
      token.text += c;
      step();
      continue;
    }
    step();
    if (pos_ >= stop_ || at_break()) continue;  // unclosed, handled above
    char e = bytes_[pos_];
    switch (e) {
      case 'n': case 'N': case 'l': case 'L': token.text += '\n'; step(); break;
      case 'r': case 'R': case 'c': case 'C': token.text += '\r'; step(); break;
      case 't': case 'T': token.text += '\t'; step(); break;
      case 'f': case 'F': token.text += '\f'; step(); break;
      case 'v': case 'V': token.text += '\v'; step(); break;
      case 'e': case 'E': token.text += '\x1b'; step(); break;
      case 'a': case 'A': token.text += '\a'; step(); break;
      case 'b': case 'B': token.text += '\b'; step(); break;
      case '"': case '\'': case '\\': token.text += e; step(); break;
      case 'x': case 'X': {
        step();
        int byte = 0;
        // At most two digits are taken, so `\x41B` gives `A` followed by the letter `B`.
        for (int digits = 0; digits < 2 && pos_ < stop_ && hex_digit(bytes_[pos_]) >= 0; ++digits) {
          byte = byte * 16 + hex_digit(bytes_[pos_]);
          step();
        }
        token.text += static_cast<char>(byte);
        break;
      }
      default:
        if (is_digit(e)) {
          int byte = 0;
          while (pos_ < stop_ && is_digit(bytes_[pos_])) {
            // Once past 255 the number stops growing, so a long run of digits cannot overflow, yet
            // all its digits are still used up. `\65` gives `A`; `\256` spoils the token.
            if (byte <= 255) byte = byte * 10 + (bytes_[pos_] - '0');
            step();
          }
          if (byte > 255) {
            bad = true;
          } else {
            token.text += static_cast<char>(byte);
          }
        } else {
          // A bad escape spoils the token, but the text is read on to its closing quote.
          bad = true;
          token.text += e;
          step();
        }
    }
  }
}

// A long text; the three opening quotes are next.
void Reader::long_text(Token& token) {
  step();
  step();
  step();
  token.kind = TokenKind::word;
  // A line break right after the opening quotes is layout and not part of the text. `long_safe`
  // turns down texts that begin with a line feed for this reason.
  if (at_break()) line_break();
  while (true) {
    if (pos_ >= stop_) {
      token.kind = TokenKind::invalid;
      return;
    }
    // The view ends at `stop_`, so quotes beyond a NUL cannot close the text. Unlike a quoted
    // text, this one runs across line breaks, and only the end of the input leaves it unclosed.
    if (std::string_view(bytes_).substr(pos_, stop_ - pos_).starts_with(three_quotes)) {
      step();
      step();
      step();
      return;
    }
    if (at_break()) {
      // Any kind of line break becomes a single line feed, so a CR does not survive in this form.
      token.text += '\n';
      line_break();
    } else {
      token.text += bytes_[pos_];
      step();
    }
  }
}

void Reader::bare(Token& token) {
  token.kind = TokenKind::word;
  // The first byte is taken whatever it is, which guarantees that each scan moves forward even on
  // a byte that `bare_char` refuses, such as `*`.
  token.text += bytes_[pos_];
  step();
  while (pos_ < stop_ && bare_char(static_cast<unsigned char>(bytes_[pos_]))) {
    token.text += bytes_[pos_];
    step();
  }
  while (!token.text.empty() && token.text.back() == ' ') token.text.pop_back();
}

Reader::Token Reader::scan() {
  skip();
  Token token;
  token.begin = pos_;
  token.line = line_;
  auto punct = [&](TokenKind kind, std::string_view text) {
    token.kind = kind;
    token.text = text;
    for (std::size_t i = 0; i < text.size(); ++i) step();
  };
  // The order of the tests matters: `--` must be tried before a bare word, since `-` is a bare
  // byte, and three quotes before one, or a long text would be read as an empty quoted one.
  std::string_view rest = std::string_view(bytes_).substr(pos_, stop_ - pos_);
  if (rest.empty()) {
    token.kind = TokenKind::eof;
    token.text = "[EOF]";
  } else if (rest[0] == '=') {
    punct(TokenKind::equals, "=");
  } else if (rest[0] == ':') {
    punct(TokenKind::colon, ":");
  } else if (rest[0] == '[') {
    punct(TokenKind::open, "[");
  } else if (rest[0] == ']') {
    punct(TokenKind::close, "]");
  } else if (rest.starts_with("--")) {
    punct(TokenKind::dashes, "--");
  } else if (rest.starts_with(three_quotes)) {
    long_text(token);
  } else if (rest[0] == '"') {
    quoted(token, false);
  } else if ((rest[0] == 'r' || rest[0] == 'R') && rest.size() > 1 && rest[1] == '"') {
    step();
    quoted(token, true);
  } else {
    bare(token);
  }
  // The position is stored in the token because the reader may already stand beyond it when a
  // looked-ahead token is reported in an error.
  token.end = pos_;
  token.end_line = line_;
  token.end_col = col_;
  return token;
}

Reader::Token Reader::take() {
  if (!peeked_) return scan();
  Token token = std::move(*peeked_);
  peeked_.reset();
  return token;
}

// The reference points into `peeked_` and holds only until the next `take`.
const Reader::Token& Reader::peek() {
  if (!peeked_) peeked_ = scan();
  return *peeked_;
}

// The message names the position just after the offending token.
CfgEvent Reader::error(std::size_t begin, const Token& at, std::string_view text) const {
  CfgEvent event;
  event.kind = EventKind::cfgError;
  event.line = at.line;
  event.begin = begin;
  event.end = at.end;
  event.msg = path_ + "(" + std::to_string(at.end_line) + ", " + std::to_string(at.end_col) + ") Error: ";
  event.msg += text;
  return event;
}

// Reads what follows a key already taken. The caller sets `begin` afterwards, since an option
// begins at its dashes and not at its key.
CfgEvent Reader::entry(const Token& key, EventKind kind) {
  CfgEvent event;
  event.kind = kind;
  event.key = key.text;
  event.line = key.line;
  event.end = key.end;
  TokenKind after = peek().kind;
  // The token looked at is not used up, so it starts the next event; the value stays empty.
  if (after != TokenKind::equals && after != TokenKind::colon) return event;  // a bare key
  take();
  Token value = take();
  if (value.kind != TokenKind::word) return error(key.begin, value, "symbol expected, but found: " + value.text);
  event.value = std::move(value.text);
  event.end = value.end;
  return event;
}

CfgEvent Reader::next() {
  Token token = take();
  switch (token.kind) {
    case TokenKind::eof: {
      CfgEvent event;
      // Scanning at the end does not move, so further calls give this same event again.
      event.line = token.line;
      event.begin = event.end = token.begin;
      return event;
    }
    case TokenKind::word: {
      CfgEvent event = entry(token, EventKind::cfgKeyValuePair);
      event.begin = token.begin;
      return event;
    }
    case TokenKind::dashes: {
      Token key = take();
      if (key.kind != TokenKind::word) return error(token.begin, key, "symbol expected, but found: " + key.text);
      CfgEvent event = entry(key, EventKind::cfgOption);
      event.begin = token.begin;
      event.line = token.line;
      return event;
    }
    case TokenKind::open: {
      Token name = take();
      // A bad name is not reported at once: the closing bracket is looked for first, so that for
      // `[=]` the error event spans the brackets and reading resumes after them.
      std::optional<CfgEvent> failed;
      if (name.kind != TokenKind::word) failed = error(token.begin, name, "symbol expected, but found: " + name.text);
      const Token& close = peek();
      if (close.kind != TokenKind::close) {
        // The stray token stays to begin the next event.
        CfgEvent event = error(token.begin, close, "']' expected, but found: " + close.text);
        event.end = name.end;
        return event;
      }
      // Copied before `take`, which empties the lookahead that `close` refers to.
      std::size_t end = close.end;
      take();
      if (failed) {
        failed->end = end;
        return *failed;
      }
      CfgEvent event;
      event.kind = EventKind::cfgSectionStart;
      event.section = std::move(name.text);
      event.line = token.line;
      event.begin = token.begin;
      event.end = end;
      return event;
    }
    default:
      // Reached by an unclosed or badly escaped text, and by `=`, `:` or `]` where an event should
      // begin.
      return error(token.begin, token, "invalid token: " + token.text);
  }
}

// ---- document ----

Loaded load(Reader& reader) {
  Loaded loaded;
  std::string section;
  while (true) {
    CfgEvent event = reader.next();
    switch (event.kind) {
      case EventKind::cfgEof:
        return loaded;
      case EventKind::cfgError:
        loaded.error = true;
        return loaded;
      case EventKind::cfgSectionStart:
        section = std::move(event.section);
        break;
      case EventKind::cfgKeyValuePair:
        set(loaded.doc, section, event.key, event.value);
        break;
      case EventKind::cfgOption:
        set(loaded.doc, section, "--" + event.key, event.value);
        break;
    }
  }
}

std::optional<std::string> read_bytes(const std::string& path) {
  std::error_code ec;
  // On Linux a folder can be opened as a file stream, so it is ruled out beforehand. The `ec` form
  // does not throw for a missing path, which then fails at the opening below.
  if (std::filesystem::is_directory(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes = slurp(in);
  if (in.bad()) return std::nullopt;
  return bytes;
}

Loaded load(const std::string& path) {
  std::optional<std::string> bytes = read_bytes(path);
  if (!bytes) throw Error("cannot open: " + path);
  // Must be worked out before the bytes are moved into the reader.
  bool cut = bytes->find('\0') != std::string::npos;
  Reader reader(std::move(*bytes), path);
  Loaded loaded = load(reader);
  loaded.cut = cut;
  return loaded;
}

namespace {

// True when the index holds every section, one name each, as the document stands.
bool indexed(const Document& doc) {
  // Compares counts only. Two sections of one name share a single map slot, so such a document
  // never counts as indexed; a rename in place that keeps the counts is not noticed.
  return doc.index.keys.size() == doc.sections.size() && doc.index.sections.size() == doc.sections.size();
}

// True when the section's key positions hold every entry, one key each.
bool indexed(const Document& doc, std::size_t section) {
  // The caller must have made sure that `index.keys` has a slot for this section.
  return doc.index.keys[section].size() == doc.sections[section].entries.size();
}

void index_keys(Document& doc, std::size_t section) {
  Index::Positions& keys = doc.index.keys[section];
  keys.clear();
  const std::vector<Entry>& entries = doc.sections[section].entries;
  for (std::size_t i = 0; i < entries.size(); ++i) keys.emplace(entries[i].key, i);  // the first one stays
}

void index_all(Document& doc) {
  doc.index.sections.clear();
  doc.index.keys.assign(doc.sections.size(), {});
  for (std::size_t i = 0; i < doc.sections.size(); ++i) {
    doc.index.sections.insert_or_assign(doc.sections[i].name, i);  // the last one wins
    index_keys(doc, i);
  }
}

}  // namespace

std::string value(const Document& doc, std::string_view section, std::string_view key, std::string_view fallback) {
  // The index is trusted in two steps: the section names as a whole, then the keys of the one
  // section found. If either does not match, the lookup falls through to the scan.
  if (indexed(doc)) {
    auto s = doc.index.sections.find(section);
    if (s == doc.index.sections.end()) return std::string(fallback);
    if (indexed(doc, s->second)) {
      auto k = doc.index.keys[s->second].find(key);
      return k == doc.index.keys[s->second].end() ? std::string(fallback)
                                                  : doc.sections[s->second].entries[k->second].value;
    }
  }
  // A document whose index does not cover it (sections filled in by hand) is scanned.
  for (const Section& s : doc.sections) {
    if (s.name != section) continue;
    for (const Entry& e : s.entries) {
      if (e.key == key) return e.value;
    }
  }
  return std::string(fallback);
}

void set(Document& doc, std::string_view section, std::string_view key, std::string_view value) {
  if (!indexed(doc)) index_all(doc);
  std::size_t at = 0;
  if (auto s = doc.index.sections.find(section); s != doc.index.sections.end()) {
    at = s->second;
  } else {
    at = doc.sections.size();
    doc.sections.push_back(Section{std::string(section), {}});
    doc.index.sections.emplace(std::string(section), at);
    // `index.keys` runs parallel to `doc.sections`, so each new section needs its slot here before
    // the lines below use `at`.
    doc.index.keys.emplace_back();
  }
  // Catches entries that were added to this section by hand after the index was built.
  if (!indexed(doc, at)) index_keys(doc, at);
  std::vector<Entry>& entries = doc.sections[at].entries;
  // `entries.size()` is the position the new entry gets from the `push_back` below; when the key
  // exists, the stored position is left alone.
  auto [k, added] = doc.index.keys[at].try_emplace(std::string(key), entries.size());
  if (added) {
    entries.push_back(Entry{std::string(key), std::string(value)});
  } else {
    entries[k->second].value = value;
  }
}

// ---- writer ----

namespace {

// A text that reads back unchanged as a bare word. A byte-order mark at the very start of the
// file would be skipped, so a text that would stand there and begins with one is quoted.
bool plain(std::string_view text, bool at_start) {
  // Each of these would read back differently: an empty text would be no token, outer spaces would
  // be dropped, and a leading `--` would be taken as an option.
  if (text.empty() || text.front() == ' ' || text.back() == ' ' || text.starts_with("--") ||
      (at_start && text.starts_with(bom))) {
    return false;
  }
  for (char c : text) {
    if (!bare_char(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A quoted text with escapes; it carries every text, NUL bytes and double quotes included.
std::string escaped(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // The reader turns `\c` into CR and `\l` into LF, so the pair comes back as the same two
      // bytes. Breaks must be escaped because a quoted text ends at a real one.
      out += "\\c\\l";
      ++i;
    } else if (c == '\r') {
      out += "\\c";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\0') {
      out += "\\x00";  // two digits, so a hex digit after it stays text
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string name_form(std::string_view text, bool at_start) {
  return plain(text, at_start) ? std::string(text) : escaped(text);
}

// A long text reads back unchanged unless the reader would fold, drop or end it early.
bool long_safe(std::string_view text) {
  // A final quote would merge with the closing three: `x"` would be written with four quotes in a
  // row, and the reader would stop after `x`. The text must not be empty, since `front` and `back`
  // are read; `value_form` ensures this by finding a quote in it first.
  return text.find('\r') == std::string_view::npos && text.find('\0') == std::string_view::npos &&
         text.find(three_quotes) == std::string_view::npos && text.front() != '\n' && text.back() != '"';
}

// `1.0` stays bare, `a, b` is quoted because of the comma, `"a" b` takes the long form, and `a
// "b"` is escaped since it ends in a quote.
std::string value_form(std::string_view text) {
  if (plain(text, false)) return std::string(text);
  if (text.find('"') == std::string_view::npos || !long_safe(text)) return escaped(text);
  return std::string(three_quotes) + std::string(text) + std::string(three_quotes);
}

}  // namespace

std::string written(const Document& doc) {
  std::string out;
  for (std::size_t i = 0; i < doc.sections.size(); ++i) {
    const Section& section = doc.sections[i];
    // Only a top section that comes first can go without a heading.
    if (!(section.name.empty() && i == 0)) {
      out += '[';
      out += name_form(section.name, false);
      out += "]\n";
    }
    for (const Entry& entry : section.entries) {
      bool option = entry.key.starts_with("--");
      if (option) {
        out += "--";
        // The dashes are written apart from the name, and the reader's loading adds them again. A
        // key `----x` becomes `--"--x"`, as the rest would otherwise start with dashes of its own.
        out += name_form(std::string_view(entry.key).substr(2), false);
      } else {
        // `out` is empty only for the very first text of the file, the one place where a
        // byte-order mark would be skipped.
        out += name_form(entry.key, out.empty());
      }
      // A separator with nothing after it would make the reader take the next line's word as the
      // value, so an empty value is written as the key alone.
      if (!entry.value.empty()) {
        out += option ? ':' : '=';
        out += value_form(entry.value);
      }
      out += '\n';
    }
  }
  return out;
}

void write(const Document& doc, const std::string& path) { global::write_whole(path, written(doc)); }

}  // namespace corvane::cfg
