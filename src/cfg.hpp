#pragma once
// The sectioned key/value format of profile headers: a pull reader, the document, the writer.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane::cfg {

enum class EventKind : std::uint8_t { cfgEof, cfgSectionStart, cfgKeyValuePair, cfgOption, cfgError };

struct CfgEvent {
  EventKind kind = EventKind::cfgEof;
  std::string section;  // cfgSectionStart
  std::string key;      // cfgKeyValuePair, cfgOption
  std::string value;    // cfgKeyValuePair, cfgOption
  std::int64_t line = 0;  // the line of the key (of the "--" for an option)
  std::string msg;      // cfgError: "PATH(LINE, COLUMN) Error: TEXT"
  // Byte offsets of the event's tokens in the input, byte-order mark included: [begin, end).
  std::size_t begin = 0;
  std::size_t end = 0;
};

// True for the bytes that may stand in a bare word.
bool bare_char(unsigned char byte);

// Reads events one at a time from bytes held in memory.
struct Reader {
  // Takes the bytes as they are; `path` names the input in messages.
  Reader(std::string bytes, std::string path);
  // Reads the whole stream from where it stands.
  Reader(std::istream& in, std::string path);

  // The next event; after the end, cfgEof each time.
  CfgEvent next();

 private:
  std::string bytes_;
  std::string path_;
  std::size_t pos_ = 0;
  std::size_t stop_ = 0;  // the end of the input: the size or the first NUL
  std::int64_t line_ = 1;
  std::int64_t col_ = 0;
  enum class TokenKind : std::uint8_t { eof, equals, colon, open, close, dashes, word, invalid };
  struct Token {
    TokenKind kind = TokenKind::eof;
    std::string text;  // a word's value, or what was read of an invalid text
    std::size_t begin = 0;
    std::size_t end = 0;
    std::int64_t line = 1;      // where the token begins
    std::int64_t end_line = 1;  // the reading position just after it
    std::int64_t end_col = 0;
  };
  std::optional<Token> peeked_;

  Token take();
  const Token& peek();
  Token scan();
  void skip();
  void step();
  void line_break();
  bool at_break() const;
  void quoted(Token& token, bool raw);
  void long_text(Token& token);
  void bare(Token& token);
  CfgEvent entry(const Token& key, EventKind kind);
  CfgEvent error(std::size_t begin, const Token& at, std::string_view text) const;
};

struct Entry {
  std::string key;
  std::string value;
  bool operator==(const Entry&) const = default;
};

struct Section {
  std::string name;  // "" for the top section
  std::vector<Entry> entries;
  bool operator==(const Section&) const = default;
};

// Where the sections and their keys stand in a document, so that a lookup scans nothing.
struct Index {
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  using Positions = std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>>;
  Positions sections;           // a section name: the last section of that name
  std::vector<Positions> keys;  // per section, a key: its first entry
};

struct Document {
  std::vector<Section> sections;
  // Kept up to date by `load` and `set`; sections filled in by hand are indexed when first set.
  Index index;
  bool operator==(const Document& other) const { return sections == other.sections; }
};

struct Loaded {
  Document doc;
  bool error = false;  // a syntax error stopped the loading
  bool cut = false;    // a NUL byte ended the input before the end of the file
};

// Loads events until the end or the first syntax error.
Loaded load(Reader& reader);
// Loads the file; one that cannot be opened throws Error "cannot open: PATH".
Loaded load(const std::string& path);
// The entry's value when the section and the key exist, else `fallback`.
std::string value(const Document& doc, std::string_view section, std::string_view key, std::string_view fallback);
// Sets the entry in place, or appends the key to its section, or the section to the document.
void set(Document& doc, std::string_view section, std::string_view key, std::string_view value);
// The written form, which reads back as the same document.
std::string written(const Document& doc);
// Replaces the file by the written form; failure throws Error "cannot open: PATH".
void write(const Document& doc, const std::string& path);
// The file's bytes, or nothing when it is missing, a folder or unreadable.
std::optional<std::string> read_bytes(const std::string& path);

}  // namespace corvane::cfg
