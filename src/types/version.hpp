#pragma once
// Mod versions: the display form (1.2.3-rc.2), the path-friendly form (1-2-3-rc-2), ordering.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {
namespace version {

enum class Branch : std::uint8_t { release, pre, rc };
enum class Comparison : std::uint8_t { less, equal, greater };

struct Version {
  std::vector<std::int64_t> digits;
  Branch branch = Branch::release;
  std::vector<std::int64_t> branch_digits;
};

// The pieces between separators that parse as signed 64-bit decimals; others are skipped.
std::vector<std::int64_t> str_to_seq_int(std::string_view text, char separator);
// "pre" and "rc" name their branch; every other text is release.
Branch extract_branch(std::string_view text);
// Parses the display form; nothing when the text is no version.
std::optional<Version> extract_version(std::string_view text);
// The display form.
std::string to_string(const Version& version);
// The display form with "." and "_" replaced by "-".
std::string path_friendly_stringify(const Version& version);
// Parses the path-friendly form; nothing when the text is no version.
std::optional<Version> from_path_friendly(std::string_view text);
std::optional<Version> from_path_friendly(const std::filesystem::path& path);
// The same for texts and literals (both would otherwise convert to either overload above).
std::optional<Version> from_path_friendly(const std::string& text);
std::optional<Version> from_path_friendly(const char* text);

Comparison compare_digits(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b);
int weight(Branch branch);
Comparison compare_branch(Branch a, Branch b);
Comparison compare_versions(const Version& a, const Version& b);

bool operator>(const Version& a, const Version& b);
bool operator<(const Version& a, const Version& b);
bool operator==(const Version& a, const Version& b);

}  // namespace version

using version::Branch;
using version::Version;

}  // namespace corvane
