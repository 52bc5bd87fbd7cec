#include "help.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "opt.hpp"
#include "support/support.hpp"

namespace corvane::help {
namespace {

using opt::Operation;

std::string lines(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? "\n" : "") + parts[i];
  return text;
}

struct UsageCase {
  Operation operation;
  std::vector<std::string> lines;  // a trailing space is part of its line
};

const std::vector<UsageCase> usage_cases = {
    {Operation::generalHelp,
     {
         "corvane v1.0.0-pre.4",
         "Manage Vintage Story mod profiles",
         "Usage: corvane [OPERATION-TYPE] [OPTION...]",
         "",
         "Operations:",
         "    add erase get list occupy remove show update make",
         "",
         "Types:",
         "    mods     | mod     | m",
         "    profiles | profile | p",
         "    versions | version | v",
         "",
         "Options:",
         "    -h, --help",
         "    -d, --data-dir",
         "    -V, --verbose ",
     }},
    {Operation::addMods,
     {
         "Usage: corvane add-mods [-p=\"PROFILE...\"] [-m=\"MODID[:VERSION]...\"]",
         "       [-f=\"FILENAME...\"] [OPTION...]",
         "Install local mods ",
         "",
         "Options:",
         "    -p, --profile PROFILE...",
         "    -m, --mod     MODID...",
         "    -f, --file    FILENAME...",
         "    -h, --help",
         "    -y, --yes ",
     }},
    {Operation::addProfiles,
     {
         "Usage: corvane add-profiles [-p=\"FILENAME...\"] [OPTION...]",
         "Install local profiles ",
         "",
         "Options:",
         "    -p, --profile FILENAME...",
         "    -h, --help ",
     }},
    {Operation::eraseMods,
     {
         "Usage: corvane erase-mods [-m=\"MODID[:VERSION]...\"] [OPTION...]",
         "Erase mods from store and all profiles ",
         "",
         "Options:",
         "    -m, --mod     MODID[:VERSION]...",
         "    -h, --help ",
     }},
    {Operation::eraseProfiles,
     {
         "Usage: corvane erase-profiles [-p=\"PROFILE...\"] [OPTION...]",
         "Erase local profiles ",
         "",
         "Options:",
         "    -p, --profile PROFILE...",
         "    -h, --help ",
     }},
    {Operation::getMods,
     {
         "Usage: corvane get-mods [-p=\"PROFILE...\"] [-m=\"MODID...\"] [-u=URL] [OPTION...]",
         "Download mods ",
         "",
         "Options:",
         "    -u, --url     URL",
         "    -m, --mod     MODID...",
         "    -p, --profile PROFILE...",
         "    -s, --store",
         "    -h, --help ",
     }},
    {Operation::listMods,
     {
         "Usage: corvane list-mods [-p=\"PROFILE...\"]",
         "List mods ",
         "",
         "Options:",
         "    -p, --profile PROFILE...",
         "    -h, --help",
         "    -r, --raw ",
     }},
    {Operation::listProfiles,
     {
         "Usage: corvane list-profiles [OPTION...]",
         "List profiles ",
         "",
         "Options:",
         "    -h, --help",
         "    -r, --raw ",
     }},
    {Operation::listVersions,
     {
         "Usage: corvane list-versions [-m=\"MODID...\"] [OPTION...]",
         "List versions of mods ",
         "",
         "Options:",
         "    -m, --mod  MODID...",
         "    -h, --help",
         "    -r, --raw ",
     }},
    {Operation::makeMods,
     {
         "Usage: corvane make-mods [-p=\"PROFILE...\"] [-m=\"MODID[:VERSION]...\"] [OPTION...]",
         "Make empty mods ",
         "",
         "Options:",
         "    -p, --profile PROFILE...",
         "    -m, --mod     MODID[:VERSION]...",
         "    -h, --help ",
     }},
    {Operation::makeProfiles,
     {
         "Usage: corvane make-profiles [-p=\"PROFILE...\"] [-m=\"MODID[:VERSION]...\"] [OPTION...]",
         "Make new profiles ",
         "",
         "Options:",
         "    -p, --profile PROFILE...",
         "    -m, --mod     MODID[:VERSION]...",
         "    -h, --help ",
     }},
    {Operation::occupyMods,
     {
         "Usage: corvane occupy-mods [-m=\"MODID[:VERSION]...\"] [OPTION...]",
         "Occupy temporary profile with mods ",
         "",
         "Options:",
         "    -m, --mod     MODID[:VERSION]...",
         "    -h, --help ",
     }},
    {Operation::occupyProfiles,
     {
         "Usage: corvane occupy-profile [-p=\"PROFILE\"] [OPTION...]",
         "Set profile as current ",
         "",
         "Options:",
         "    -p, --profile PROFILE",
         "    -h, --help ",
     }},
    {Operation::removeMods,
     {
         "Usage: corvane remove-mods [-p=\"PROFILE...\"] [-m=\"MODID...\"] [OPTION...]",
         "Remove local mods from profiles ",
         "",
         "Options:",
         "    -p, --profile PROFILE...",
         "    -m, --mod     MODID...",
         "    -y, --yes",
         "    -S, --store",
         "    -h, --help ",
     }},
    {Operation::showMods,
     {
         "Usage: corvane show-mods [-m=\"MODID[:VERSION]...\"] [-f=\"FILENAME...\"] [OPTION...]",
         "Print information about mods ",
         "",
         "Options:",
         "    -m, --mod     MODID[:VERSION]...",
         "    -f, --file    FILENAME...",
         "    -h, --help ",
     }},
    {Operation::showProfiles,
     {
         "Usage: corvane show-profiles [-p=\"PROFILE...\"] [OPTION...]",
         "Print information about profiles ",
         "",
         "Options:",
         "    -p, --profile PROFILE...",
         "    -h, --help ",
     }},
    {Operation::updateMods,
     {
         "Usage: corvane update-mods [OPTION...]",
         "Update mods ",
         "",
         "Options:",
         "    -p, --profile PROFILE...",
         "    -m, --mod     MODID[:VERSION]...",
         "    -h, --help ",
     }},
    {Operation::getProfiles, {"WIP"}},
    {Operation::updateProfiles, {"WIP"}},
};

TEST(Help, EveryOperationHasItsUsageTextByteForByte) {
  std::set<int> covered;
  for (const UsageCase& c : usage_cases) covered.insert(static_cast<int>(c.operation));
  for (int value = 0; value <= static_cast<int>(Operation::updateProfiles); ++value)
    EXPECT_TRUE(covered.count(value)) << value;
  for (const UsageCase& c : usage_cases) {
    SCOPED_TRACE(static_cast<int>(c.operation));
    EXPECT_EQ(usage(c.operation), lines(c.lines));
  }
}

TEST(Help, HelpPrintsTheTextAndOneLineFeed) {
  for (const UsageCase& c : usage_cases) {
    SCOPED_TRACE(static_cast<int>(c.operation));
    testing::Console console;
    help(c.operation);
    EXPECT_EQ(console.out.str(), lines(c.lines) + "\n");
  }
}

TEST(Help, UsageHeadPrintsTheUsageLinesAndTheDescription) {
  const std::vector<std::pair<Operation, std::string>> cases = {
      {Operation::addMods,
       "Usage: corvane add-mods [-p=\"PROFILE...\"] [-m=\"MODID[:VERSION]...\"]\n"
       "       [-f=\"FILENAME...\"] [OPTION...]\n"
       "Install local mods \n"},
      {Operation::listProfiles, "Usage: corvane list-profiles [OPTION...]\nList profiles \n"},
      {Operation::occupyProfiles,
       "Usage: corvane occupy-profile [-p=\"PROFILE\"] [OPTION...]\nSet profile as current \n"},
      {Operation::generalHelp,
       "corvane v1.0.0-pre.4\nManage Vintage Story mod profiles\nUsage: corvane [OPERATION-TYPE] [OPTION...]\n"},
      {Operation::getProfiles, "WIP\n"},
  };
  for (const auto& [operation, expected] : cases) {
    SCOPED_TRACE(static_cast<int>(operation));
    testing::Console console;
    usage_head(operation);
    EXPECT_EQ(console.out.str(), expected);
  }
}

}  // namespace
}  // namespace corvane::help
