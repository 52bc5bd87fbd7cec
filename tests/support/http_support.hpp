#pragma once
// Helpers for the tests that run operations in-process against the test HTTPS server.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http.hpp"
#include "support/https_server.hpp"
#include "support/support.hpp"
#include "types/modunion.hpp"

namespace corvane::testing {

// What an in-process run wrote on standard output and error.
struct Output {
  std::string out;
  std::string err;
};

// The identities as the entry point makes them from --mod values.
std::vector<ModUnion> unions(const std::vector<std::string>& texts);

// Points the mod database client at the server (time-out 1 s) while it lives.
struct UseServer {
  explicit UseServer(const HttpsServer& server);
  ~UseServer();
  http::Settings saved;
};

struct Release {
  std::optional<std::string> modversion;
  std::uint64_t fileid = 0;
};

// The database's answer for a mod with these releases.
std::string mod_answer(const std::vector<Release>& releases);
// A 200 answer with this body.
Answer ok(const std::string& body);
// An answer with this status.
Answer status(int code);

// A data directory with an empty store, and the mod database client pointed at a fresh server.
struct ModDatabaseTest : ::testing::Test {
  HttpsServer server;
  UseServer use{server};
  TempDir data;
  std::string base = data.path;
  std::string store = data / ".store";

  void SetUp() override;
  // The database answers for MODID with these releases.
  void serve(const std::string& modid, const std::vector<Release>& releases);
  // The download of this file id answers these bytes.
  void release_file(std::uint64_t fileid, const std::string& bytes);
  // The targets the server was asked for, in order.
  std::vector<std::string> targets() const;
};

}  // namespace corvane::testing
