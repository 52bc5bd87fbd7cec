#pragma once
// Helpers for the tests that run operations in-process against the test HTTPS server.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "http.hpp"
#include "support/https_server.hpp"
#include "types/modunion.hpp"

namespace corvane::testing {

// Feeds standard input and captures standard output and error while it lives.
struct Console {
  explicit Console(const std::string& input = "");
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  std::string out() const { return out_.str(); }
  std::string err() const { return err_.str(); }

 private:
  std::istringstream in_;
  std::ostringstream out_, err_;
  std::streambuf* old_in_;
  std::streambuf* old_out_;
  std::streambuf* old_err_;
};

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

// The warning line as warn writes it.
std::string warning(const std::string& message);

}  // namespace corvane::testing
