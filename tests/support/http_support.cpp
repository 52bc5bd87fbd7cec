/*
 * Lets tests run operations in-process against a local HTTPS server that plays the mod database.
 * UseServer points the http settings at that server and puts the saved copy back when it ends.
 * ModDatabaseTest registers JSON answers and file downloads by target, and targets() later tells
 * which requests arrived.
 */
#include "support/http_support.hpp"

#include <filesystem>

namespace corvane::testing {

std::vector<ModUnion> unions(const std::vector<std::string>& texts) {
  std::vector<ModUnion> result;
  for (const std::string& text : texts) result.push_back(modunion::to_mod_union(text));
  return result;
}

// The old settings are copied before the body changes them. Nested guards must end in reverse
// order, or an outer server's settings come back last.
UseServer::UseServer(const HttpsServer& server) : saved(http::settings()) {
  http::settings().api_base = server.url("/api");
  http::settings().download_base = server.url("/download/");
  http::settings().ca_locations = {shared_certs().ca_file};
  http::settings().timeout = 1;
}

UseServer::~UseServer() { http::settings() = saved; }

std::string mod_answer(const std::vector<Release>& releases) {
  std::string list;
  // Release ids count up from 1 in list order; only the file id comes from the caller.
  std::uint64_t id = 1;
  for (const Release& r : releases) {
    if (!list.empty()) list += ", ";
    list += "{\"releaseid\": " + std::to_string(id++) + ", \"fileid\": " + std::to_string(r.fileid) +
            ", \"downloads\": 0, \"tags\": [\"1.19\"], \"created\": \"2024-05-01 10:00:00\"";
    // A release without a version leaves the key out altogether. The text goes in unescaped, so it
    // must be valid inside a JSON string.
    if (r.modversion) list += ", \"modversion\": \"" + *r.modversion + "\"";
    list += "}";
  }
  return "{\"statuscode\": \"200\", \"mod\": {\"modid\": 7, \"name\": \"A mod\", \"side\": \"both\", \"releases\": [" +
         list + "]}}";
}

Answer ok(const std::string& body) {
  Answer answer;
  answer.body = body;
  return answer;
}

Answer status(int code) {
  Answer answer;
  answer.status = code;
  answer.body = "error page";
  return answer;
}

void ModDatabaseTest::SetUp() { std::filesystem::create_directory(store); }

void ModDatabaseTest::serve(const std::string& modid, const std::vector<Release>& releases) {
  server.on("/api/mod/" + modid, ok(mod_answer(releases)));
}

void ModDatabaseTest::release_file(std::uint64_t fileid, const std::string& bytes) {
  server.on("/download/" + std::to_string(fileid), ok(bytes));
}

std::vector<std::string> ModDatabaseTest::targets() const {
  std::vector<std::string> result;
  for (const auto& request : server.requests()) result.push_back(request.target);
  return result;
}

}  // namespace corvane::testing
