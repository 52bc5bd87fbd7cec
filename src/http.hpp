#pragma once
// The mod database client: HTTPS GET requests, mod queries and release downloads.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "json.hpp"
#include "types/api.hpp"

namespace corvane::http {

// Fixed for a run of the program; only the tests point them elsewhere.
struct Settings {
  std::string api_base = "https://mods.vintagestory.org/api";
  std::string download_base = "https://mods.vintagestory.org/download/";
  // CA bundle files and certificate folders, tried in order; the first that loads is used.
  std::vector<std::string> ca_locations = {
      "/etc/ssl/certs/ca-certificates.crt",
      "/etc/pki/tls/certs/ca-bundle.crt",
      "/etc/ssl/ca-bundle.pem",
      "/etc/pki/tls/cacert.pem",
      "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
      "/etc/ssl/cert.pem",
      "/etc/ssl/certs",
      "/etc/pki/tls/certs",
      "/system/etc/security/cacerts",
  };
  // The HTTPS client's shared library, loaded at the first request.
  std::string client_library = "libcurl.so.4";
  // Seconds that queries and downloads wait for each piece of an answer.
  long timeout = 5;
  // Seconds that name resolution, connecting and the TLS handshake may take together.
  long connect_timeout = 300;
};

// The largest query answer held in memory; a larger one is an error.
constexpr std::size_t max_answer = 16 * 1024 * 1024;
// The most JSON values a query answer may hold, far above any real answer: a tree and the
// records made of it cost tens of bytes a value, and this keeps any answer's run within 128 MiB.
constexpr std::size_t max_answer_values = 1000 * 1000;

// The settings of the run.
Settings& settings();

// The body of a 2xx answer, else nothing; throws Error on network, TLS and time-out failures,
// on a broken framing and on a body larger than max_answer.
std::optional<std::string> http_request(const std::string& address, long seconds);
// The body of api_base + path, or the empty text when the answer was not 2xx.
std::string query_api(const std::string& path);
// Upper-cases the first letter of the node's "side" text (any other value becomes the empty text).
void sanitize_enums(json::Tree& tree, json::Node node);
// The database's record of the mod, or nothing when the answer has no "mod"; throws on failures.
std::optional<ApiMod> request_mod(const std::string& modid);
// True when a 2xx answer's whole body, exactly as framed, was written to the file; a failure
// leaves the file as it was and no temporary file behind.
bool http_download(const std::string& address, const std::string& file, long seconds);
// Downloads the release with this decimal file id into the file, as http_download.
bool download_mod(const std::string& fileid, const std::string& file);

// The text as one path segment: every byte outside A-Z a-z 0-9 - . _ ~ as %XX.
std::string encode_segment(const std::string& text);

}  // namespace corvane::http
