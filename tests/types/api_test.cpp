#include "types/api.hpp"

#include <gtest/gtest.h>

#include "global.hpp"
#include "json.hpp"

namespace corvane::api {
namespace {

ApiMod map(const std::string& text) {
  json::Tree tree = json::parse(text, "test");
  return to(json::root(tree));
}

std::string error_of(const std::string& text) {
  try {
    map(text);
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

// A release with every required key; `extra` is spliced in after them.
std::string release(const std::string& extra = "") {
  return R"({"releaseid": 1, "fileid": 2, "downloads": 3, "tags": [], "created": "2024-01-01")" +
         (extra.empty() ? "" : ", " + extra) + "}";
}

std::string mod_with_releases(const std::string& releases) { return R"({"releases": [)" + releases + "]}"; }

TEST(ApiMapping, ErrorsNameTheOffendingValueByItsPath) {
  struct Case {
    std::string json;
    std::string message;
  };
  const std::vector<Case> cases = {
      {mod_with_releases(release() + ", " + release() + ", null"), "key not found: .releases[2].releaseid"},
      {mod_with_releases(release() + ", " + release() + ", 7"), "key not found: .releases[2].releaseid"},
      {mod_with_releases(release() + ", " + release() + ", [1]"), "key not found: .releases[2].releaseid"},
      {mod_with_releases(R"({"releaseid": 1, "fileid": 12.0, "downloads": 3, "tags": [], "created": ""})"),
       "Incorrect JSON kind. Wanted '{JInt, JString}' in '.releases[0].fileid' but got 'JFloat'."},
      {mod_with_releases(R"({"releaseid": 1, "fileid": 2, "downloads": "-1", "tags": [], "created": ""})"),
       "Parsed integer outside of valid range"},
      {mod_with_releases(R"({"releaseid": 1, "fileid": 2, "downloads": 3, "tags": []})"),
       "key not found: .releases[0].created"},
      {mod_with_releases(release() + R"(, {"releaseid": 1, "fileid": 2, "downloads": 3, "tags": []})"),
       "key not found: .releases[1].created"},
      {mod_with_releases(R"({"releaseid": 1, "fileid": 2, "downloads": 3, "tags": ["a", 1], "created": ""})"),
       "Incorrect JSON kind. Wanted '{JNull, JString}' in '.releases[0].tags[1]' but got 'JInt'."},
      {mod_with_releases(R"({"releaseid": 1, "fileid": 2, "downloads": 3, "tags": null, "created": ""})"),
       "Incorrect JSON kind. Wanted '{JArray}' in '.releases[0].tags' but got 'JNull'."},
      {mod_with_releases(R"({"releaseid": 1, "fileid": 2, "downloads": 3, "created": ""})"),
       "key not found: .releases[0].tags"},
      // The first field in declaration order wins.
      {mod_with_releases(R"({"downloads": 3, "tags": [], "created": ""})"), "key not found: .releases[0].releaseid"},
      // A member of another letter case does not count.
      {mod_with_releases(R"({"releaseid": 1, "Fileid": 2, "downloads": 3, "tags": [], "created": ""})"),
       "key not found: .releases[0].fileid"},
      {R"({"name": 5})", "Incorrect JSON kind. Wanted '{JNull, JString}' in '.name' but got 'JInt'."},
      {R"({"modid": true})", "Incorrect JSON kind. Wanted '{JInt, JString}' in '.modid' but got 'JBool'."},
      {R"({"assetid": "12a"})", "invalid unsigned integer: 12a"},
      {R"({"follows": " 1"})", "invalid unsigned integer:  1"},
      {R"({"comments": ""})", "invalid unsigned integer: "},
      {R"({"comments": "-"})", "invalid unsigned integer: -"},
      {R"({"comments": "18446744073709551616"})", "Parsed integer outside of valid range"},
      {R"({"comments": 18446744073709551616})", "Parsed integer outside of valid range"},
      {R"({"authors": "me"})", "Incorrect JSON kind. Wanted '{JArray}' in '.authors' but got 'JString'."},
      {R"({"tags": {}})", "Incorrect JSON kind. Wanted '{JArray}' in '.tags' but got 'JObject'."},
      {R"({"releases": {}})", "Incorrect JSON kind. Wanted '{JArray}' in '.releases' but got 'JObject'."},
      {R"({"side": ""})", "Invalid enum value: "},
      {R"({"side": "client"})", "Invalid enum value: client"},
      {R"({"side": "Clients"})", "Invalid enum value: Clients"},
      {R"({"side": 2})", "Incorrect JSON kind. Wanted '{JString}' in '.side' but got 'JInt'."},
      // Mapping stops at the first error: name comes before side and releases.
      {R"({"name": [], "side": "x", "releases": [null]})",
       "Incorrect JSON kind. Wanted '{JNull, JString}' in '.name' but got 'JArray'."},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.json), c.message) << c.json;
}

// A field with a good value, a value of a kind its type refuses, and that refusal's message parts.
struct BadField {
  std::string key;
  std::string good;
  std::string bad;
  std::string wanted;
  std::string got;
};

// The object holding every field: the ones before `from` good, the others bad.
std::string object_from(const std::vector<BadField>& fields, std::size_t from) {
  std::string text = "{";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) text += ", ";
    text += "\"" + fields[i].key + "\": " + (i < from ? fields[i].good : fields[i].bad);
  }
  return text + "}";
}

std::string kind_message(const std::string& path, const BadField& field) {
  return "Incorrect JSON kind. Wanted '" + field.wanted + "' in '" + path + "' but got '" + field.got + "'.";
}

TEST(ApiMapping, FieldsAreMappedInDeclarationOrder) {
  const std::string uint = "{JInt, JString}", text = "{JNull, JString}", array = "{JArray}";
  const std::vector<BadField> mod = {
      {"modid", "1", "true", uint, "JBool"},
      {"assetid", "2", "1.5", uint, "JFloat"},
      {"name", "\"n\"", "5", text, "JInt"},
      {"modidstrs", "[]", "\"x\"", array, "JString"},
      {"text", "null", "[]", text, "JArray"},
      {"summary", "\"s\"", "{}", text, "JObject"},
      {"author", "\"a\"", "false", text, "JBool"},
      {"authors", "[]", "7", array, "JInt"},
      {"urlalias", "\"u\"", "1", text, "JInt"},
      {"homepageurl", "\"h\"", "2", text, "JInt"},
      {"sourcecodeurl", "\"s\"", "3", text, "JInt"},
      {"issuetrackerurl", "\"i\"", "4", text, "JInt"},
      {"wikiurl", "\"w\"", "5", text, "JInt"},
      {"downloads", "3", "[]", uint, "JArray"},
      {"follows", "4", "{}", uint, "JObject"},
      {"comments", "5", "false", uint, "JBool"},
      {"side", "\"Both\"", "1", "{JString}", "JInt"},
      {"created", "\"c\"", "6", text, "JInt"},
      {"lastreleased", "\"l\"", "7", text, "JInt"},
      {"lastmodified", "\"m\"", "8", text, "JInt"},
      {"tags", "[]", "{}", array, "JObject"},
      {"releases", "[]", "\"r\"", array, "JString"},
      {"statuscode", "\"200\"", "200", text, "JInt"},
  };
  for (std::size_t i = 0; i < mod.size(); ++i) {
    EXPECT_EQ(error_of(object_from(mod, i)), kind_message("." + mod[i].key, mod[i])) << mod[i].key;
  }
  const std::vector<BadField> release = {
      {"releaseid", "1", "true", uint, "JBool"},
      {"mainfile", "\"m\"", "1", text, "JInt"},
      {"filename", "\"f\"", "2", text, "JInt"},
      {"fileid", "2", "1.5", uint, "JFloat"},
      {"downloads", "3", "[]", uint, "JArray"},
      {"tags", "[]", "\"t\"", array, "JString"},
      {"modidstr", "\"i\"", "3", text, "JInt"},
      {"modversion", "\"1.0.0\"", "4", text, "JInt"},
      {"created", "\"c\"", "5", text, "JInt"},
      {"changelog", "\"l\"", "6", text, "JInt"},
  };
  for (std::size_t i = 0; i < release.size(); ++i) {
    std::string path = ".releases[0]." + release[i].key;
    EXPECT_EQ(error_of(mod_with_releases(object_from(release, i))), kind_message(path, release[i])) << path;
  }
  EXPECT_EQ(error_of(object_from(mod, mod.size())), "(no error)");
  EXPECT_EQ(error_of(mod_with_releases(object_from(release, release.size()))), "(no error)");
}

TEST(ApiMapping, ReleasesAbsentNullOrEmpty) {
  EXPECT_FALSE(map("{}").releases.has_value());
  EXPECT_FALSE(map(R"({"releases": null})").releases.has_value());
  ApiMod empty = map(R"({"releases": []})");
  ASSERT_TRUE(empty.releases.has_value());
  EXPECT_TRUE(empty.releases->empty());
}

TEST(ApiMapping, ReleaseValues) {
  ApiMod mod = map(mod_with_releases(
      std::string(R"({"releaseid": "+7", "fileid": "123", "downloads": -1, "tags": ["a", null], "created": null,
          "modversion": "1.2.3-rc.2", "mainfile": null, "unknown": {"deep": [1, 2]}},)") +
      R"({"releaseid": "1_000", "fileid": 18446744073709551615, "downloads": "5_", "tags": [], "created": "x",
          "filename": "a.zip", "modidstr": "a", "changelog": "c"})"));
  ASSERT_TRUE(mod.releases);
  ASSERT_EQ(mod.releases->size(), 2u);
  const ApiRelease& first = (*mod.releases)[0];
  EXPECT_EQ(first.releaseid, 7u);
  EXPECT_EQ(first.fileid, 123u);
  EXPECT_EQ(first.downloads, 18446744073709551615u);
  EXPECT_EQ(first.tags, (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(first.created, "");
  EXPECT_EQ(first.modversion, "1.2.3-rc.2");
  EXPECT_FALSE(first.mainfile);
  EXPECT_FALSE(first.filename);
  EXPECT_FALSE(first.changelog);
  const ApiRelease& second = (*mod.releases)[1];
  EXPECT_EQ(second.releaseid, 1000u);
  EXPECT_EQ(second.fileid, 18446744073709551615u);
  EXPECT_EQ(second.downloads, 5u);
  EXPECT_EQ(second.created, "x");
  EXPECT_EQ(second.filename, "a.zip");
  EXPECT_EQ(second.modidstr, "a");
  EXPECT_EQ(second.changelog, "c");
  EXPECT_FALSE(second.modversion);
}

TEST(ApiMapping, ModFields) {
  ApiMod mod = map(R"({"modid": 42, "assetid": "9223372036854775808", "name": "Name", "modidstrs": ["a", "b"],
    "text": null, "summary": "s", "author": "au", "authors": [null], "urlalias": "u", "homepageurl": "h",
    "sourcecodeurl": "sc", "issuetrackerurl": "i", "wikiurl": "w", "downloads": 1, "follows": 2, "comments": 3,
    "side": "Both", "created": "c", "lastreleased": "lr", "lastmodified": "lm", "tags": ["t"], "statuscode": "200",
    "extra": 1.5, "Name": 3})");
  EXPECT_EQ(mod.modid, 42u);
  EXPECT_EQ(mod.assetid, 9223372036854775808u);
  EXPECT_EQ(mod.name, "Name");
  EXPECT_EQ(mod.modidstrs, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(mod.text);
  EXPECT_EQ(mod.summary, "s");
  EXPECT_EQ(mod.author, "au");
  EXPECT_EQ(mod.authors, (std::vector<std::string>{""}));
  EXPECT_EQ(mod.urlalias, "u");
  EXPECT_EQ(mod.homepageurl, "h");
  EXPECT_EQ(mod.sourcecodeurl, "sc");
  EXPECT_EQ(mod.issuetrackerurl, "i");
  EXPECT_EQ(mod.wikiurl, "w");
  EXPECT_EQ(mod.downloads, 1u);
  EXPECT_EQ(mod.follows, 2u);
  EXPECT_EQ(mod.comments, 3u);
  EXPECT_EQ(mod.side, ApiSide::Both);
  EXPECT_EQ(mod.created, "c");
  EXPECT_EQ(mod.lastreleased, "lr");
  EXPECT_EQ(mod.lastmodified, "lm");
  EXPECT_EQ(mod.tags, (std::vector<std::string>{"t"}));
  EXPECT_EQ(mod.statuscode, "200");
  EXPECT_FALSE(mod.releases);

  ApiMod none = map(R"({"side": null, "created": null})");
  EXPECT_FALSE(none.side);
  EXPECT_FALSE(none.created);
}

TEST(ApiMapping, ANodeThatIsNoObjectHasNoKeys) {
  EXPECT_FALSE(map("[]").name);
  EXPECT_FALSE(map("null").releases);
}

TEST(ApiSideText, FirstLetterExactRestWithoutCaseOrUnderscores) {
  struct Case {
    std::string text;
    ApiSide side;
  };
  const std::vector<Case> cases = {
      {"Client", ApiSide::Client},
      {"CLIENT", ApiSide::Client},
      {"C_lient", ApiSide::Client},
      {"Server", ApiSide::Server},
      {"Both", ApiSide::Both},
      {"BOTH", ApiSide::Both},
      {"Uni_Versal", ApiSide::Universal},
      {"U__NIVERSAL_", ApiSide::Universal},
  };
  for (const Case& c : cases) EXPECT_EQ(parseEnum(c.text), c.side) << c.text;
  for (std::string bad : {"client", "both", "_Client", "", "Cl ient", "Universe"}) {
    try {
      parseEnum(bad);
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid enum value: " + bad);
    }
  }
  EXPECT_EQ(to_string(ApiSide::Universal), "Universal");
}

TEST(ApiUnsigned, TextForms) {
  EXPECT_EQ(parse_unsigned("+7"), 7u);
  EXPECT_EQ(parse_unsigned("1_000"), 1000u);
  EXPECT_EQ(parse_unsigned("1__0___"), 10u);
  EXPECT_EQ(parse_unsigned("5_"), 5u);
  EXPECT_EQ(parse_unsigned("0"), 0u);
  EXPECT_EQ(parse_unsigned("18446744073709551615"), 18446744073709551615u);
  EXPECT_EQ(parse_unsigned("00018446744073709551615"), 18446744073709551615u);
  for (std::string range : {"-3", "18446744073709551616", "99999999999999999999", "-0"}) {
    try {
      parse_unsigned(range);
      ADD_FAILURE() << range;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "Parsed integer outside of valid range") << range;
    }
  }
  for (std::string invalid : {"12a", " 1", "", "+", "_1", "+_1", "1 ", "0x10", "--1", "1.0"}) {
    try {
      parse_unsigned(invalid);
      ADD_FAILURE() << invalid;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "invalid unsigned integer: " + invalid);
    }
  }
}

}  // namespace
}  // namespace corvane::api
