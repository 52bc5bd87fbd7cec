/*
 * Tests how a text such as somemod:1.2.3 becomes a ModUnion, and how lists of them are filtered
 * and split. Three inputs are kept apart: no colon, a version that parses and one that does not.
 * The later tests build their input with to_mod_union and so depend on its rules.
 */
#include "types/modunion.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane {
namespace {

// make({}) is a version without digits, which is not the same as no version.
Version make(std::vector<std::int64_t> digits, Branch branch = Branch::release,
             std::vector<std::int64_t> branch_digits = {}) {
  return Version{std::move(digits), branch, std::move(branch_digits)};
}

struct Case {
  std::string text;
  std::string modid;
  std::optional<Version> version;
  // True as soon as the text has a colon, even when version stays empty as for somemod:latest.
  bool versioned;
};

TEST(ToModUnion, ReadsModIdAndOptionalVersion) {
  // Only the piece between the first and second colon is read as the version, so somemod:1.0:extra
  // gives 1.0 and somemod::1.0 a version without digits. The mod id is neither trimmed nor
  // lowered.
  const std::vector<Case> cases = {
      {"somemod", "somemod", std::nullopt, false},
      {"somemod:1.2.3", "somemod", make({1, 2, 3}), true},
      {"somemod:v1.2.3-rc.1", "somemod", make({1, 2, 3}, Branch::rc, {1}), true},
      {"somemod:", "somemod", make({}), true},
      {"somemod:latest", "somemod", std::nullopt, true},
      {"somemod:1.0:extra", "somemod", make({1, 0}), true},
      {"somemod:latest:1.0", "somemod", std::nullopt, true},
      {"somemod::1.0", "somemod", make({}), true},
      {":1.0", "", make({1, 0}), true},
      {"", "", std::nullopt, false},
      {":", "", make({}), true},
      {" SomeMod :1.0", " SomeMod ", make({1, 0}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text: \"" + c.text + "\"");
    ModUnion u = modunion::to_mod_union(c.text);
    EXPECT_EQ(u.modid, c.modid);
    EXPECT_EQ(u.version.has_value(), c.version.has_value());
    if (u.version && c.version) {
      EXPECT_TRUE(*u.version == *c.version) << version::to_string(*u.version);
    }
    EXPECT_EQ(u.versioned, c.versioned);
  }
}

// An empty mod id alone decides: :1.0 is dropped although its version parses.
TEST(HarvestModUnions, DropsEmptyModIdsKeepingOrderAndDuplicates) {
  std::vector<ModUnion> unions = {
      modunion::to_mod_union("a:1.0"), modunion::to_mod_union(":1.0"), modunion::to_mod_union("b"),
      modunion::to_mod_union(""),      modunion::to_mod_union("a:1.0"),
  };
  std::vector<ModUnion> kept = modunion::harvest(unions);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].modid, "a");
  EXPECT_EQ(kept[1].modid, "b");
  EXPECT_EQ(kept[2].modid, "a");
  ASSERT_TRUE(kept[2].version.has_value());
  EXPECT_EQ(version::to_string(*kept[2].version), "1.0");
  EXPECT_TRUE(modunion::harvest({}).empty());
}

// A union without a version keeps an empty place, so equal positions belong together. Afterwards b
// and c:latest look alike, as versioned is not passed on.
TEST(SplitModUnions, GivesParallelLists) {
  auto [ids, versions] = modunion::split({modunion::to_mod_union("a:1.2"), modunion::to_mod_union("b"),
                                          modunion::to_mod_union("c:latest"), modunion::to_mod_union("a:")});
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "a"}));
  ASSERT_EQ(versions.size(), 4u);
  ASSERT_TRUE(versions[0].has_value());
  EXPECT_EQ(version::to_string(*versions[0]), "1.2");
  EXPECT_FALSE(versions[1].has_value());
  EXPECT_FALSE(versions[2].has_value());
  ASSERT_TRUE(versions[3].has_value());
  EXPECT_TRUE(*versions[3] == make({}));

  auto [no_ids, no_versions] = modunion::split({});
  EXPECT_TRUE(no_ids.empty());
  EXPECT_TRUE(no_versions.empty());
}

}  // namespace
}  // namespace corvane
