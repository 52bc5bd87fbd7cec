#include "table.hpp"

#include <gtest/gtest.h>

#include "global.hpp"

namespace corvane::table {
namespace {

TEST(MultiTable, Layouts) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> columns;
    std::string expected;
  };
  const Case cases[] = {
      {"shorter column repeats its last cell", {{"a", "bbb"}, {"1", "22", "333"}}, "a   1   \nbbb 22  \nbbb 333 "},
      {"one cell each", {{"id"}, {": 1.0"}}, "id : 1.0 "},
      {"a cell as wide as its column gets one space", {{"xx", "x"}, {"v", "w"}}, "xx v \nx  w "},
      {"a two-byte character counts two", {{"\xc3\xa9", "ab", "a"}, {"v", "w", "x"}}, "\xc3\xa9 v \nab w \na  x "},
      {"tabs count one", {{"\t", "ab"}, {"v", "w"}}, "\t  v \nab w "},
      {"empty cells are padded", {{"", "abc"}, {"", ""}}, "     \nabc  "},
      {"a shorter last column", {{"a", "bb", "c"}, {"x"}}, "a  x \nbb x \nc  x "},
      {"three columns", {{"a"}, {"bb"}, {"c"}}, "a bb c "},
      {"the empty table", {}, ""},
      {"columns without cells", {{}, {}}, ""},
      {"a column without cells beside a longer one", {{}, {"x", "yy"}}, " x  \n yy "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(multi_table(c.columns), c.expected);
  }
}

TEST(Last, GivesTheLastElementOrTheDefault) {
  EXPECT_EQ(global::last(std::vector<std::string>{"a", "b"}), "b");
  EXPECT_EQ(global::last(std::vector<std::string>{}), "");
  EXPECT_EQ(global::last(std::vector<int>{3}), 3);
}

}  // namespace
}  // namespace corvane::table
