#include "types/version.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>

#include "global.hpp"

namespace corvane::version {

namespace {

// Display form: an optional "v", up to three dotted numbers, an optional -pre/-rc with its number.
constexpr std::string_view display_pattern = R"(^v?((?:[\d]+\.?){0,3})(?:-(pre|rc)(?:\.(\d+)?)?)?$)";
// Path-friendly form: the same with "-" for every separator and no "v".
constexpr std::string_view path_pattern = R"(^((?:[\d]+-?){0,3})(?:-(pre|rc)(?:-(\d+)?)?)?$)";

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

// No options: case-sensitive, byte-wise, single line, and "$" also before one final line feed.
Code compile(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &error,
                                   &offset, nullptr);
  if (!code) {
    std::array<PCRE2_UCHAR, 256> message{};
    pcre2_get_error_message(error, message.data(), message.size());
    throw Error("cannot compile the version pattern: " + std::string(reinterpret_cast<char*>(message.data())));
  }
  return Code(code);
}

// A compiled pattern with the match data its matches use. Matching copies what it needs out of
// the match data before it returns, so one per pattern and thread serves every call.
struct Pattern {
  Code code;
  MatchData data;
};

Pattern make_pattern(std::string_view text) {
  Pattern pattern{compile(text), nullptr};
  // Where the platform has no JIT this fails, and matching interprets the pattern instead,
  // with the same results.
  pcre2_jit_compile(pattern.code.get(), PCRE2_JIT_COMPLETE);
  pattern.data.reset(pcre2_match_data_create_from_pattern(pattern.code.get(), nullptr));
  if (!pattern.data) throw Error("out of memory while matching a version");
  return pattern;
}

Pattern& display_pattern_compiled() {
  thread_local Pattern pattern = make_pattern(display_pattern);
  return pattern;
}

Pattern& path_pattern_compiled() {
  thread_local Pattern pattern = make_pattern(path_pattern);
  return pattern;
}

// Captures 1 to 3 of a match of the pattern against the whole text; a group that took no part
// is empty.
std::optional<std::array<std::string_view, 3>> match(Pattern& pattern, std::string_view text) {
  // An empty view may carry no pointer at all, which PCRE2 refuses.
  const char* subject = text.data() ? text.data() : "";
  pcre2_match_data* data = pattern.data.get();
  int rc = pcre2_match(pattern.code.get(), reinterpret_cast<PCRE2_SPTR>(subject), text.size(), 0, 0, data, nullptr);
  if (rc < 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  std::uint32_t pairs = pcre2_get_ovector_count(data);
  std::array<std::string_view, 3> groups{};
  for (std::uint32_t group = 1; group <= 3; ++group) {
    if (group >= pairs || static_cast<int>(group) >= rc) continue;
    PCRE2_SIZE start = ovector[2 * group];
    PCRE2_SIZE end = ovector[2 * group + 1];
    if (start == PCRE2_UNSET || end < start) continue;
    groups[group - 1] = text.substr(start, end - start);
  }
  return groups;
}

std::optional<Version> parse(Pattern& pattern, std::string_view text, char separator) {
  auto groups = match(pattern, text);
  if (!groups) return std::nullopt;
  Version version;
  version.digits = str_to_seq_int((*groups)[0], separator);
  version.branch = extract_branch((*groups)[1]);
  version.branch_digits = str_to_seq_int((*groups)[2], separator);
  return version;
}

std::string join_numbers(const std::vector<std::int64_t>& numbers) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) text += '.';
    text += std::to_string(numbers[i]);
  }
  return text;
}

}  // namespace

std::vector<std::int64_t> str_to_seq_int(std::string_view text, char separator) {
  std::vector<std::int64_t> numbers;
  // At most one number a piece: one allocation instead of growing copies.
  numbers.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), separator)) + 1);
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(separator, start);
    std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::int64_t value = 0;
    auto [rest, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value, 10);
    // Empty, partly numeric and out-of-range pieces are dropped.
    if (!piece.empty() && error == std::errc{} && rest == piece.data() + piece.size()) numbers.push_back(value);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return numbers;
}

Branch extract_branch(std::string_view text) {
  if (text == "pre") return Branch::pre;
  if (text == "rc") return Branch::rc;
  return Branch::release;
}

std::optional<Version> extract_version(std::string_view text) { return parse(display_pattern_compiled(), text, '.'); }

std::string to_string(const Version& version) {
  std::string text = join_numbers(version.digits);
  if (version.branch == Branch::pre) text += "-pre";
  if (version.branch == Branch::rc) text += "-rc";
  if (!version.branch_digits.empty()) text += "." + join_numbers(version.branch_digits);
  return text;
}

std::string path_friendly_stringify(const Version& version) {
  std::string text = to_string(version);
  for (char& c : text) {
    if (c == '.' || c == '_') c = '-';
  }
  return text;
}

std::optional<Version> from_path_friendly(std::string_view text) { return parse(path_pattern_compiled(), text, '-'); }

std::optional<Version> from_path_friendly(const std::filesystem::path& path) {
  return from_path_friendly(std::string_view(path.native()));
}

std::optional<Version> from_path_friendly(const std::string& text) { return from_path_friendly(std::string_view(text)); }

std::optional<Version> from_path_friendly(const char* text) { return from_path_friendly(std::string_view(text)); }

Comparison compare_digits(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i >= b.size()) return Comparison::greater;
    if (a[i] > b[i]) return Comparison::greater;
    if (a[i] < b[i]) return Comparison::less;
  }
  return a.size() < b.size() ? Comparison::less : Comparison::equal;
}

int weight(Branch branch) {
  switch (branch) {
    case Branch::pre:
      return 0;
    case Branch::rc:
      return 1;
    case Branch::release:
      return 2;
  }
  return 2;
}

Comparison compare_branch(Branch a, Branch b) {
  if (weight(a) > weight(b)) return Comparison::greater;
  if (weight(a) < weight(b)) return Comparison::less;
  return Comparison::equal;
}

Comparison compare_versions(const Version& a, const Version& b) {
  Comparison digits = compare_digits(a.digits, b.digits);
  if (digits != Comparison::equal) return digits;
  Comparison branch = compare_branch(a.branch, b.branch);
  if (branch != Comparison::equal) return branch;
  return compare_digits(a.branch_digits, b.branch_digits);
}

bool operator>(const Version& a, const Version& b) { return compare_versions(a, b) == Comparison::greater; }

bool operator<(const Version& a, const Version& b) { return compare_versions(a, b) == Comparison::less; }

bool operator==(const Version& a, const Version& b) {
  return a.digits == b.digits && a.branch == b.branch && a.branch_digits == b.branch_digits;
}

}  // namespace corvane::version
