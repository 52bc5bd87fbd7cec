/*
 * Tests versions: reading them from the dotted display form and the dashed path-friendly form,
 * writing both forms, and ordering them. Parsing drops a leading v, leading zeros and numbers too
 * large for 64 signed bits, so different texts can give the same version. The order looks at the
 * digits first, then at the branch and last at the branch digits. The ordering tests get their
 * input through parsed and so rely on the parsing checked before them.
 */
#include "types/version.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::version {
// Readable failure output for versions.
void PrintTo(const Version& v, std::ostream* os) {
  *os << "Version{\"" << to_string(v) << "\", digits " << v.digits.size() << ", branch "
      << static_cast<int>(v.branch) << ", branch digits " << v.branch_digits.size() << "}";
}
}  // namespace corvane::version

namespace corvane {
namespace {

using version::Comparison;
using Numbers = std::vector<std::int64_t>;

Version make(Numbers digits, Branch branch = Branch::release, Numbers branch_digits = {}) {
  return Version{std::move(digits), branch, std::move(branch_digits)};
}

// ASSERT macros cannot be used in a function that returns a value, so a failure is recorded with
// ADD_FAILURE and an empty Version lets the caller go on.
Version parsed(const std::string& text) {
  auto v = version::extract_version(text);
  if (!v) ADD_FAILURE() << "does not parse: " << text;
  return v.value_or(Version{});
}

struct ParseCase {
  std::string text;
  Version expected;
  std::string display;
  std::string path_friendly;
};

// Numbers that do not fit are left out and do not make the text invalid: 99999999999999999999.1 is
// read as 1. A dot at the end or before the branch is dropped, and so is one final newline. An
// empty text or a lone v gives a version without digits, not std::nullopt.
TEST(ExtractVersion, ParsesTheDisplayFormAndWritesBothForms) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const std::vector<ParseCase> cases = {
      {"1.2.3", make({1, 2, 3}), "1.2.3", "1-2-3"},
      {"v1.2.3", make({1, 2, 3}), "1.2.3", "1-2-3"},
      {"1.2.3-rc.2", make({1, 2, 3}, Branch::rc, {2}), "1.2.3-rc.2", "1-2-3-rc-2"},
      {"1.0-pre", make({1, 0}, Branch::pre), "1.0-pre", "1-0-pre"},
      {"1.0-pre.", make({1, 0}, Branch::pre), "1.0-pre", "1-0-pre"},
      {"1.2.", make({1, 2}), "1.2", "1-2"},
      {"1.2.-rc", make({1, 2}, Branch::rc), "1.2-rc", "1-2-rc"},
      {"1234", make({1234}), "1234", "1234"},
      {"01.002", make({1, 2}), "1.2", "1-2"},
      {"1.0-rc.007", make({1, 0}, Branch::rc, {7}), "1.0-rc.7", "1-0-rc-7"},
      {"-rc.1", make({}, Branch::rc, {1}), "-rc.1", "-rc-1"},
      {"-pre", make({}, Branch::pre), "-pre", "-pre"},
      {"", make({}), "", ""},
      {"v", make({}), "", ""},
      {"99999999999999999999.1", make({1}), "1", "1"},
      {"9223372036854775808", make({}), "", ""},
      {"9223372036854775807", make({max}), "9223372036854775807", "9223372036854775807"},
      {"1.0\n", make({1, 0}), "1.0", "1-0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text: \"" + c.text + "\"");
    auto v = version::extract_version(c.text);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, c.expected);
    EXPECT_EQ(version::to_string(*v), c.display);
    EXPECT_EQ(version::path_friendly_stringify(*v), c.path_friendly);
  }
}

TEST(ExtractVersion, RejectsTextsThatAreNoVersion) {
  // Among these are a fourth number, two dots in a row, a branch in capitals, outer blanks and a
  // second newline. The last text needs its explicit length, because the zero byte would otherwise
  // end it at 1.0, which parses.
  const std::vector<std::string> texts = {
      "1.2.3.4", "1..2",    ".1",      "V1.0",       "1.0-PRE",  "1.0-beta", "1.0-pre3",
      "1.0-rc.1.2", "1.0-", "latest",  "*",          "1.0 ",     " 1.0",     "1.0\n\n",
      "1.0\r",   "\n1.0",   "x1.0",    "vv1.0",      "1.0-rc-1", "1_0",      std::string("1.0\0", 4),
  };
  for (const auto& text : texts) {
    SCOPED_TRACE("text: \"" + text + "\"");
    EXPECT_EQ(version::extract_version(text), std::nullopt);
  }
}

// These versions are built by hand because their texts do not lead back to them: a release with
// branch digit 4 is written 1.4, which reads as the digits 1 and 4.
TEST(DisplayForm, WritesBranchDigitsWhateverTheBranch) {
  EXPECT_EQ(version::to_string(make({1}, Branch::release, {4})), "1.4");
  EXPECT_EQ(version::to_string(make({2, 0}, Branch::pre, {1, 2})), "2.0-pre.1.2");
  EXPECT_EQ(version::path_friendly_stringify(make({}, Branch::rc, {3})), "-rc-3");
}

struct PathCase {
  std::string text;
  std::optional<Version> expected;
};

// The dash separates the numbers and the branch alike. Dots and a leading v, which the display
// form allows, are refused here, and so are ordinary file names such as modinfo or 1-2-3.zip.
TEST(FromPathFriendly, ParsesThePathFriendlyForm) {
  const std::vector<PathCase> cases = {
      {"1-2-3", make({1, 2, 3})},
      {"1-2-3-rc-2", make({1, 2, 3}, Branch::rc, {2})},
      {"1-rc", make({1}, Branch::rc)},
      {"-rc-1", make({}, Branch::rc, {1})},
      {"1-0-pre-", make({1, 0}, Branch::pre)},
      {"1-2-", make({1, 2})},
      {"", make({})},
      {"007-1", make({7, 1})},
      {"1-0\n", make({1, 0})},
      {"1-2-3-4", std::nullopt},
      {"1.2.3", std::nullopt},
      {"v1-2", std::nullopt},
      {"modinfo", std::nullopt},
      {"1-2-3.zip", std::nullopt},
      {"1-0\n\n", std::nullopt},
      {"1-0-RC", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text: \"" + c.text + "\"");
    EXPECT_EQ(version::from_path_friendly(c.text), c.expected);
    EXPECT_EQ(version::from_path_friendly(std::filesystem::path(c.text)), c.expected);
  }
}

// It is the version that comes back, not the text: 01.002 is written as 1-2 and read as the digits
// 1 and 2 again.
TEST(FromPathFriendly, RoundTripsEveryParsedVersion) {
  const std::vector<std::string> texts = {"1.2.3", "v1.2.3", "1.2.3-rc.2", "1.0-pre", "1.0-pre.", "1.2.",
                                          "1.2.-rc", "1234", "01.002", "1.0-rc.007", "-rc.1", "-pre.0",
                                          "", "v", "99999999999999999999.1", "9223372036854775807",
                                          "0.0.0-rc.0", "3-pre", "1.0\n"};
  for (const auto& text : texts) {
    SCOPED_TRACE("text: \"" + text + "\"");
    Version v = parsed(text);
    EXPECT_EQ(version::from_path_friendly(version::path_friendly_stringify(v)), v);
    EXPECT_EQ(version::extract_version(version::to_string(v)), v);
  }
}

struct SeqCase {
  std::string text;
  char separator;
  Numbers expected;
};

// A piece counts whole or not at all, so 12a gives nothing rather than 12. Skipping does not end
// the list: 9223372036854775808 is one past the maximum, and the 4 after it is still taken. With -
// as separator, 1.2 is a single piece and no number.
TEST(StrToSeqInt, SkipsPiecesThatAreNoSigned64BitNumber) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const std::vector<SeqCase> cases = {
      {"1.2.3", '.', {1, 2, 3}},
      {"", '.', {}},
      {".1.", '.', {1}},
      {"1..2", '.', {1, 2}},
      {"007", '.', {7}},
      {"9223372036854775807", '.', {max}},
      {"9223372036854775808.4", '.', {4}},
      {"1-x-3", '-', {1, 3}},
      {"1.2", '-', {}},
      {"12a.3", '.', {3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text: \"" + c.text + "\"");
    EXPECT_EQ(version::str_to_seq_int(c.text, c.separator), c.expected);
  }
}

// Each of the other texts means release, so this function alone cannot tell an unknown branch from
// a release. extract_version refuses 1.0-beta as a whole.
TEST(ExtractBranch, IsCaseSensitiveAndExact) {
  EXPECT_EQ(version::extract_branch("pre"), Branch::pre);
  EXPECT_EQ(version::extract_branch("rc"), Branch::rc);
  for (const char* text : {"", "PRE", "Rc", "pre ", "release", "rc1"}) {
    EXPECT_EQ(version::extract_branch(text), Branch::release) << text;
  }
}

// The first difference decides, so {2} beats {1, 9, 9}. Length counts only when one list is the
// start of the other, which puts {} below {0}.
TEST(CompareDigits, LongerListWinsOverAnEqualPrefix) {
  struct Case {
    Numbers a, b;
    Comparison expected;
  };
  const std::vector<Case> cases = {
      {{1, 2}, {1, 2, 0}, Comparison::less},  {{1, 2, 0}, {1, 2}, Comparison::greater},
      {{10}, {9}, Comparison::greater},       {{9}, {10}, Comparison::less},
      {{}, {}, Comparison::equal},            {{1}, {}, Comparison::greater},
      {{}, {0}, Comparison::less},            {{1, 2, 3}, {1, 2, 3}, Comparison::equal},
      {{2}, {1, 9, 9}, Comparison::greater},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(version::compare_digits(c.a, c.b), c.expected)
        << ::testing::PrintToString(c.a) << " vs " << ::testing::PrintToString(c.b);
  }
}

TEST(CompareBranch, PreBeforeRcBeforeRelease) {
  EXPECT_EQ(version::weight(Branch::pre), 0);
  EXPECT_EQ(version::weight(Branch::rc), 1);
  EXPECT_EQ(version::weight(Branch::release), 2);
  EXPECT_EQ(version::compare_branch(Branch::pre, Branch::rc), Comparison::less);
  EXPECT_EQ(version::compare_branch(Branch::release, Branch::rc), Comparison::greater);
  EXPECT_EQ(version::compare_branch(Branch::rc, Branch::rc), Comparison::equal);
}

// Each entry is compared with all later ones and not just its neighbour, so an order that is not
// transitive would fail. 2.10 comes after 2.0.1 because 10 and 0 are compared as numbers.
TEST(VersionOrder, ChainIsStrictlyIncreasing) {
  const std::vector<std::string> chain = {"1.9.9", "2.0-pre", "2.0-pre.1", "2.0-rc", "2.0-rc.1",
                                          "2.0",   "2.0.0",   "2.0.1",     "2.10"};
  for (std::size_t i = 0; i < chain.size(); ++i) {
    for (std::size_t j = i + 1; j < chain.size(); ++j) {
      SCOPED_TRACE(chain[i] + " vs " + chain[j]);
      Version lo = parsed(chain[i]);
      Version hi = parsed(chain[j]);
      EXPECT_TRUE(lo < hi);
      EXPECT_FALSE(lo > hi);
      EXPECT_TRUE(hi > lo);
      EXPECT_FALSE(hi < lo);
      EXPECT_FALSE(lo == hi);
    }
  }
}

// The empty text is a release without digits. It is greater than -pre and -rc.1, whose digits are
// just as empty, because the branch then decides.
TEST(VersionOrder, PairsFromTheEdges) {
  struct Case {
    std::string lesser, greater;
  };
  const std::vector<Case> cases = {
      {"1.2", "1.2.0"},         {"1.2-rc.1", "1.2.1-pre"}, {"1.2.3-pre", "1.2.3-pre.1"},
      {"1.2.3-rc", "1.2.3-rc.1"}, {"", "1"},              {"-pre", ""},
      {"-rc.1", ""},            {"1.0-rc", "1.0-rc.0"},   {"9", "10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.lesser + "\" < \"" + c.greater + "\"");
    Version a = parsed(c.lesser);
    Version b = parsed(c.greater);
    EXPECT_EQ(version::compare_versions(a, b), Comparison::less);
    EXPECT_EQ(version::compare_versions(b, a), Comparison::greater);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_FALSE(a == b);
  }
}

TEST(VersionEquality, IsFieldByField) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"1.2", "1.2.0", false},   {"1.0-rc", "1.0-rc.0", false}, {"01.2", "1.2", true},
      {"1.0-pre.", "1.0-pre", true}, {"v1.2.3", "1.2.3", true}, {"", "v", true},
      {"1.0-pre", "1.0-rc", false},  {"1.0\n", "1.0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.a + "\" vs \"" + c.b + "\"");
    Version a = parsed(c.a);
    Version b = parsed(c.b);
    EXPECT_EQ(a == b, c.equal);
    EXPECT_EQ(b == a, c.equal);
    // Order and equality have to agree: compare_versions says equal exactly when == holds.
    EXPECT_EQ(version::compare_versions(a, b) == Comparison::equal, c.equal);
  }
  // Branch digits count even on a release.
  EXPECT_FALSE(make({1}) == make({1}, Branch::release, {0}));
}

// The 14 texts are paired in both orders and with themselves, 196 pairs. Some of them parse to the
// same version, such as 1.0 and 01.0, so equality is met between different texts too.
TEST(VersionOrder, ExactlyOneRelationHoldsForEveryPair) {
  const std::vector<std::string> texts = {"",      "v",       "1",     "1.0",  "1.0.0",   "01.0", "1.0-pre",
                                          "1.0-pre.0", "1.0-rc", "1.0-rc.2", "-rc.1", "-pre", "2.10", "2.9.9"};
  for (const auto& ta : texts) {
    for (const auto& tb : texts) {
      SCOPED_TRACE("\"" + ta + "\" vs \"" + tb + "\"");
      Version a = parsed(ta);
      Version b = parsed(tb);
      // Each true adds 1. A sum of 0 would mean a pair without order, and 2 or more a
      // contradiction.
      int held = int(a < b) + int(a == b) + int(a > b);
      EXPECT_EQ(held, 1);
      EXPECT_EQ(a < b, b > a);
      EXPECT_EQ(a > b, b < a);
    }
  }
}

}  // namespace
}  // namespace corvane
