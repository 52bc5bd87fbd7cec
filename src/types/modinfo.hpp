#pragma once
// What a mod archive's modinfo.json says, and its two-column text form.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json.hpp"
#include "types/version.hpp"

namespace corvane {
namespace modinfo {

enum class ModType : std::uint8_t { theme, content, code };
enum class ModSide : std::uint8_t { server, client, universal, both };

struct ModInfo {
  ModType modtype = ModType::content;
  ModSide side = ModSide::universal;
  std::int64_t texture_size = 32;
  std::string name;
  std::string modid;
  std::string description;
  std::string website;
  std::string icon_path;
  std::vector<std::string> authors;
  std::vector<std::string> contributors;
  std::optional<Version> version;
  std::map<std::string, std::optional<Version>> dependencies;
};

// True when the path text ends with ".zip".
bool is_zip_archive(const std::string& path);
// The bytes of the root entry modinfo.json, or nothing after a warning.
std::optional<std::string> read_modinfo_raw(const std::string& path, bool report);
// The archive's mod info, or nothing after a warning; invalid JSON throws Error.
std::optional<ModInfo> read_modinfo(const std::string& path, bool report);
std::optional<ModInfo> read_modinfo(const std::filesystem::path& path, bool report);

std::string get_low_str(std::optional<json::Node> node, const std::string& default_value);
ModType get_modtype(std::optional<json::Node> node);
ModSide get_modside(std::optional<json::Node> node);
std::vector<std::string> get_seq_str(std::optional<json::Node> node);
std::optional<Version> get_version(std::optional<json::Node> node);
std::map<std::string, std::optional<Version>> get_moddeps(std::optional<json::Node> node);
std::int64_t texture_size(std::optional<json::Node> node);

std::string to_string(ModType type);
std::string to_string(ModSide side);
// The label/value table; no final line feed.
std::string to_string(const ModInfo& info);
// The rows of one list field: (labels, values).
std::pair<std::vector<std::string>, std::vector<std::string>> add_list_field(const std::string& label,
                                                                               const std::vector<std::string>& items);

}  // namespace modinfo

using modinfo::ModInfo;
using modinfo::ModSide;
using modinfo::ModType;

}  // namespace corvane
