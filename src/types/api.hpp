#pragma once
// The mod database's records of a mod and its releases, mapped strictly from the JSON answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json.hpp"

namespace corvane {
namespace api {

enum class ApiSide : std::uint8_t { Client, Server, Both, Universal };

struct ApiRelease {
  std::uint64_t releaseid = 0;
  std::optional<std::string> mainfile;
  std::optional<std::string> filename;
  std::uint64_t fileid = 0;
  std::uint64_t downloads = 0;
  std::vector<std::string> tags;
  std::optional<std::string> modidstr;
  std::optional<std::string> modversion;
  std::string created;
  std::optional<std::string> changelog;
};

struct ApiMod {
  std::optional<std::uint64_t> modid;
  std::optional<std::uint64_t> assetid;
  std::optional<std::string> name;
  std::optional<std::vector<std::string>> modidstrs;
  std::optional<std::string> text;
  std::optional<std::string> summary;
  std::optional<std::string> author;
  std::optional<std::vector<std::string>> authors;
  std::optional<std::string> urlalias;
  std::optional<std::string> homepageurl;
  std::optional<std::string> sourcecodeurl;
  std::optional<std::string> issuetrackerurl;
  std::optional<std::string> wikiurl;
  std::optional<std::uint64_t> downloads;
  std::optional<std::uint64_t> follows;
  std::optional<std::uint64_t> comments;
  std::optional<ApiSide> side;
  std::optional<std::string> created;
  std::optional<std::string> lastreleased;
  std::optional<std::string> lastmodified;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::vector<ApiRelease>> releases;
  std::optional<std::string> statuscode;
};

// The whole record of a "mod" object; throws Error naming the first offending value by its path.
ApiMod to(json::Node node);

// Each maps `node` (nothing when the key is absent) into `dest`; `path` names the value in errors.
void initFromJson(std::uint64_t& dest, std::optional<json::Node> node, std::string& path);
void initFromJson(std::string& dest, std::optional<json::Node> node, std::string& path);
void initFromJson(std::vector<std::string>& dest, std::optional<json::Node> node, std::string& path);
void initFromJson(ApiSide& dest, std::optional<json::Node> node, std::string& path);
void initFromJson(ApiRelease& dest, std::optional<json::Node> node, std::string& path);
void initFromJson(ApiMod& dest, std::optional<json::Node> node, std::string& path);
void initFromJson(std::vector<ApiRelease>& dest, std::optional<json::Node> node, std::string& path);

// Absent or null gives nothing; anything else is mapped as T.
template <typename T>
void initFromJson(std::optional<T>& dest, std::optional<json::Node> node, std::string& path) {
  if (!node || json::kind(*node) == json::Kind::null) {
    dest.reset();
    return;
  }
  T value{};
  initFromJson(value, node, path);
  dest = std::move(value);
}

// The side named by the text (first letter exact, the rest without case and "_"); throws "Invalid enum value: ".
ApiSide parseEnum(std::string_view text);
// The side's name.
std::string to_string(ApiSide side);
// A decimal text with optional "+" and "_" after digits; throws on anything else or beyond 64 bits.
std::uint64_t parse_unsigned(std::string_view text);

}  // namespace api

using api::ApiMod;
using api::ApiRelease;
using api::ApiSide;

}  // namespace corvane
