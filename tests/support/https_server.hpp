#pragma once
// A scriptable HTTPS server on loopback for the tests of the mod database client,
// with a test CA and server certificate made by the openssl command.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::testing {

struct TestCerts {
  std::string ca_file;  // the CA certificate, to be handed to the client as its bundle
  std::string cert_file;
  std::string key_file;
};

// Makes a fresh CA and a server certificate signed by it for the subjectAltName `san`, in dir.
TestCerts make_certs(const std::string& dir, const std::string& san);
// Certificates for 127.0.0.1 and localhost, made once per test program.
const TestCerts& shared_certs();

enum class Framing { length, chunked, close };

struct Answer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::uint64_t generated = 0;  // when not 0: a body of this many pattern bytes instead of `body`
  Framing framing = Framing::length;
  std::string transfer_encoding = "chunked";  // the header's value when the framing is chunked
  std::optional<std::uint64_t> cut;  // the connection drops after this many body bytes
  int delay_ms = 0;                  // silence before the status line
  int header_delay_ms = 0;           // a pause before each header line
  std::size_t block = 0;             // when not 0: the body goes out in blocks of this size...
  int block_delay_ms = 0;            // ...with this pause before each block
};

// A redirect answer to `location`.
Answer redirect(int status, const std::string& location);
// The byte at `offset` of a generated body.
char pattern_byte(std::uint64_t offset);

struct Request {
  std::string line;                                          // e.g. GET /api/mod/x HTTP/1.1
  std::string target;                                        // e.g. /api/mod/x
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
};

struct HttpsServer {
  explicit HttpsServer(const TestCerts& certs = shared_certs());
  // Listens on this loopback address and port (0: any free port); throws when it cannot.
  HttpsServer(const TestCerts& certs, const std::string& address, int port);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  // Answers requests for exactly this target; unknown targets get 404.
  void on(const std::string& target, Answer answer);
  // https://ADDRESS:PORT followed by the path.
  std::string url(const std::string& path = "") const;
  std::vector<Request> requests() const;

  std::string address = "127.0.0.1";
  int port = 0;

 private:
  void serve();
  void handle(int fd);
  bool pause(int ms);  // false when the server is stopping

  void* ctx_ = nullptr;  // SSL_CTX
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  mutable std::mutex lock_;
  std::condition_variable stop_signal_;
  std::map<std::string, Answer> answers_;
  std::vector<Request> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace corvane::testing
