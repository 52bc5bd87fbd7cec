/*
 * Holds the usage text of each operation as a constant and hands it out whole or cut to its head.
 * The other two functions get their text through `usage`, so its switch is the one place where an
 * operation is tied to a text. `help` prints the full text, while `usage_head` walks it line by
 * line and stops at the first empty line. The layout of the constants therefore matters: usage and
 * description come first, then an empty line, then the options. No state is kept between calls.
 */
#include "help.hpp"

#include <iostream>
#include <string_view>

namespace corvane::help {

namespace {

// Each text as printed, without the final line feed. Lines ending in a space keep it on purpose.
constexpr std::string_view general_help_text =
    "corvane v1.0.0-pre.4\n"
    "Manage Vintage Story mod profiles\n"
    "Usage: corvane [OPERATION-TYPE] [OPTION...]\n"
    "\n"
    "Operations:\n"
    "    add erase get list occupy remove show update make\n"
    "\n"
    "Types:\n"
    "    mods     | mod     | m\n"
    "    profiles | profile | p\n"
    "    versions | version | v\n"
    "\n"
    "Options:\n"
    "    -h, --help\n"
    "    -d, --data-dir\n"
    "    -V, --verbose ";

// The usage takes two lines here, so `usage_head` prints three lines for this operation: both
// usage lines and the description. A further wrapped line is fine as long as no empty line comes
// before the description, since the head would end there.
constexpr std::string_view add_mods_text =
    "Usage: corvane add-mods [-p=\"PROFILE...\"] [-m=\"MODID[:VERSION]...\"]\n"
    "       [-f=\"FILENAME...\"] [OPTION...]\n"
    "Install local mods \n"
    "\n"
    "Options:\n"
    "    -p, --profile PROFILE...\n"
    "    -m, --mod     MODID...\n"
    "    -f, --file    FILENAME...\n"
    "    -h, --help\n"
    "    -y, --yes ";

constexpr std::string_view add_profiles_text =
    "Usage: corvane add-profiles [-p=\"FILENAME...\"] [OPTION...]\n"
    "Install local profiles \n"
    "\n"
    "Options:\n"
    "    -p, --profile FILENAME...\n"
    "    -h, --help ";

constexpr std::string_view erase_mods_text =
    "Usage: corvane erase-mods [-m=\"MODID[:VERSION]...\"] [OPTION...]\n"
    "Erase mods from store and all profiles \n"
    "\n"
    "Options:\n"
    "    -m, --mod     MODID[:VERSION]...\n"
    "    -h, --help ";

constexpr std::string_view erase_profiles_text =
    "Usage: corvane erase-profiles [-p=\"PROFILE...\"] [OPTION...]\n"
    "Erase local profiles \n"
    "\n"
    "Options:\n"
    "    -p, --profile PROFILE...\n"
    "    -h, --help ";

constexpr std::string_view get_mods_text =
    "Usage: corvane get-mods [-p=\"PROFILE...\"] [-m=\"MODID...\"] [-u=URL] [OPTION...]\n"
    "Download mods \n"
    "\n"
    "Options:\n"
    "    -u, --url     URL\n"
    "    -m, --mod     MODID...\n"
    "    -p, --profile PROFILE...\n"
    "    -s, --store\n"
    "    -h, --help ";

constexpr std::string_view list_mods_text =
    "Usage: corvane list-mods [-p=\"PROFILE...\"]\n"
    "List mods \n"
    "\n"
    "Options:\n"
    "    -p, --profile PROFILE...\n"
    "    -h, --help\n"
    "    -r, --raw ";

// The empty string line, a lone "\n", is what separates the head from the options. Without it
// `usage_head` would print the option list as well.
constexpr std::string_view list_profiles_text =
    "Usage: corvane list-profiles [OPTION...]\n"
    "List profiles \n"
    "\n"
    "Options:\n"
    "    -h, --help\n"
    "    -r, --raw ";

constexpr std::string_view list_versions_text =
    "Usage: corvane list-versions [-m=\"MODID...\"] [OPTION...]\n"
    "List versions of mods \n"
    "\n"
    "Options:\n"
    "    -m, --mod  MODID...\n"
    "    -h, --help\n"
    "    -r, --raw ";

constexpr std::string_view make_mods_text =
    "Usage: corvane make-mods [-p=\"PROFILE...\"] [-m=\"MODID[:VERSION]...\"] [OPTION...]\n"
    "Make empty mods \n"
    "\n"
    "Options:\n"
    "    -p, --profile PROFILE...\n"
    "    -m, --mod     MODID[:VERSION]...\n"
    "    -h, --help ";

constexpr std::string_view make_profiles_text =
    "Usage: corvane make-profiles [-p=\"PROFILE...\"] [-m=\"MODID[:VERSION]...\"] [OPTION...]\n"
    "Make new profiles \n"
    "\n"
    "Options:\n"
    "    -p, --profile PROFILE...\n"
    "    -m, --mod     MODID[:VERSION]...\n"
    "    -h, --help ";

constexpr std::string_view occupy_mods_text =
    "Usage: corvane occupy-mods [-m=\"MODID[:VERSION]...\"] [OPTION...]\n"
    "Occupy temporary profile with mods \n"
    "\n"
    "Options:\n"
    "    -m, --mod     MODID[:VERSION]...\n"
    "    -h, --help ";

constexpr std::string_view occupy_profiles_text =
    "Usage: corvane occupy-profile [-p=\"PROFILE\"] [OPTION...]\n"
    "Set profile as current \n"
    "\n"
    "Options:\n"
    "    -p, --profile PROFILE\n"
    "    -h, --help ";

constexpr std::string_view remove_mods_text =
    "Usage: corvane remove-mods [-p=\"PROFILE...\"] [-m=\"MODID...\"] [OPTION...]\n"
    "Remove local mods from profiles \n"
    "\n"
    "Options:\n"
    "    -p, --profile PROFILE...\n"
    "    -m, --mod     MODID...\n"
    "    -y, --yes\n"
    "    -S, --store\n"
    "    -h, --help ";

constexpr std::string_view show_mods_text =
    "Usage: corvane show-mods [-m=\"MODID[:VERSION]...\"] [-f=\"FILENAME...\"] [OPTION...]\n"
    "Print information about mods \n"
    "\n"
    "Options:\n"
    "    -m, --mod     MODID[:VERSION]...\n"
    "    -f, --file    FILENAME...\n"
    "    -h, --help ";

constexpr std::string_view show_profiles_text =
    "Usage: corvane show-profiles [-p=\"PROFILE...\"] [OPTION...]\n"
    "Print information about profiles \n"
    "\n"
    "Options:\n"
    "    -p, --profile PROFILE...\n"
    "    -h, --help ";

constexpr std::string_view update_mods_text =
    "Usage: corvane update-mods [OPTION...]\n"
    "Update mods \n"
    "\n"
    "Options:\n"
    "    -p, --profile PROFILE...\n"
    "    -m, --mod     MODID[:VERSION]...\n"
    "    -h, --help ";

// Has neither a line feed nor an empty line, so `usage_head` prints it whole and leaves its loop
// by the check for a missing line feed.
constexpr std::string_view wip_text = "WIP";

}  // namespace

// Returns a copy that the caller owns, although the constants themselves last for the whole run.
std::string usage(opt::Operation operation) {
  using opt::Operation;
  // There is no default label, so a compiler that checks switches over enumerations can point out
  // an operation that has no case.
  switch (operation) {
    case Operation::generalHelp:
      return std::string(general_help_text);
    case Operation::addMods:
      return std::string(add_mods_text);
    case Operation::addProfiles:
      return std::string(add_profiles_text);
    case Operation::eraseMods:
      return std::string(erase_mods_text);
    case Operation::eraseProfiles:
      return std::string(erase_profiles_text);
    case Operation::getMods:
      return std::string(get_mods_text);
    case Operation::listMods:
      return std::string(list_mods_text);
    case Operation::listProfiles:
      return std::string(list_profiles_text);
    case Operation::listVersions:
      return std::string(list_versions_text);
    case Operation::makeMods:
      return std::string(make_mods_text);
    case Operation::makeProfiles:
      return std::string(make_profiles_text);
    case Operation::occupyMods:
      return std::string(occupy_mods_text);
    case Operation::occupyProfiles:
      return std::string(occupy_profiles_text);
    case Operation::removeMods:
      return std::string(remove_mods_text);
    case Operation::showMods:
      return std::string(show_mods_text);
    case Operation::showProfiles:
      return std::string(show_profiles_text);
    case Operation::updateMods:
      return std::string(update_mods_text);
    // Both operations share the placeholder, so their full help and their head print the same
    // single line.
    case Operation::getProfiles:
    case Operation::updateProfiles:
      return std::string(wip_text);
  }
  // Reached only by a value that matches no case above. It gives such a value the general text and
  // keeps the function from ending without a return, which would be undefined behaviour.
  return std::string(general_help_text);
}

void help(opt::Operation operation) { std::cout << usage(operation) << '\n'; }

// The lines before the first empty line: the usage line or lines and the description.
void usage_head(opt::Operation operation) {
  // The string needs a name: `rest` and `line` only point into it, and a view of the temporary
  // returned by `usage` would dangle after its statement.
  const std::string text = usage(operation);
  std::string_view rest = text;
  while (!rest.empty()) {
    // For the list-profiles text the first line feed is at index 40, so `line` is the 40
    // characters before it. Without a line feed `end` is npos, and substr then takes all that
    // remains.
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (line.empty()) break;
    std::cout << line << '\n';
    // Must come before the step below: npos + 1 wraps round to 0, so nothing would be removed and
    // the last line would be printed forever.
    if (end == std::string_view::npos) break;
    // Drops the line together with its line feed: 41 characters in the list-profiles example, so
    // the next pass starts at "List profiles ". At the empty line that follows, `end` is 0 and the
    // loop stops.
    rest.remove_prefix(end + 1);
  }
}

}  // namespace corvane::help
