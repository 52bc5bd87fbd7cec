/*
 * Serves prepared HTTPS answers with certificates made by the openssl command, and can delay,
 * chunk or cut them to imitate a bad connection. One acceptor thread polls the listener and gives
 * each connection its own worker, which reads one request, records it, looks up its target and
 * sends the answer. lock_ guards the answers and the recorded requests, and stop_signal_ wakes
 * workers out of their pauses. The destructor stops and joins the threads before it releases the
 * socket and TLS context they use.
 */
#include "support/https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace corvane::testing {

namespace {

void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// The text must hold no single quote, since that would end the quoting.
std::string shell_quoted(const std::string& text) { return "'" + text + "'"; }

// The folder of the shared certificates lives as long as the test program.
struct SharedCerts {
  std::string dir;
  TestCerts certs;
  SharedCerts() {
    // mkdtemp replaces the X characters in place, so tmpl holds the real folder name afterwards.
    std::string tmpl = (fs::temp_directory_path() / "corvane-certs-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
    certs = make_certs(dir, "DNS:localhost,IP:127.0.0.1");
  }
  ~SharedCerts() {
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

std::string reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// SSL_write may take only part of the bytes, so the loop goes on from `done`. False means the
// connection failed and the rest of the answer is pointless.
bool write_all(SSL* ssl, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    int n = SSL_write(ssl, bytes.data() + done, static_cast<int>(bytes.size() - done));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

char to_hex(unsigned v) { return "0123456789abcdef"[v & 0xF]; }

// Chunk sizes without leading zeros: 65536 becomes 10000. The lowest digit is found first, so each
// one goes in front; do-while makes 0 come out as "0", not as an empty string.
std::string hex(std::size_t n) {
  std::string s;
  do {
    s.insert(s.begin(), to_hex(static_cast<unsigned>(n)));
    n >>= 4;
  } while (n);
  return s;
}

}  // namespace

// The order matters: the CA must exist before it can sign, and the server's request before it can
// be signed. A failing openssl step throws out of run().
TestCerts make_certs(const std::string& dir, const std::string& san) {
  TestCerts certs{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key"};
  std::string ca_key = dir + "/ca.key", csr = dir + "/server.csr", ext = dir + "/server.ext";
  {
    // The inner block closes the stream, so the extension text is written out before openssl reads
    // it.
    std::ofstream out(ext);
    out << "subjectAltName=" << san << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
  }
  // -nodes leaves the keys unencrypted, so nothing stops to ask for a passphrase.
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  run("openssl req -x509" + ec + " -keyout " + shell_quoted(ca_key) + " -out " + shell_quoted(certs.ca_file) +
      " -days 2 -subj '/CN=corvane test CA'");
  run("openssl req" + ec + " -keyout " + shell_quoted(certs.key_file) + " -out " + shell_quoted(csr) +
      " -subj '/CN=corvane test server'");
  run("openssl x509 -req -in " + shell_quoted(csr) + " -CA " + shell_quoted(certs.ca_file) + " -CAkey " +
      shell_quoted(ca_key) + " -CAcreateserial -out " + shell_quoted(certs.cert_file) + " -days 2 -extfile " +
      shell_quoted(ext));
  return certs;
}

const TestCerts& shared_certs() {
  // Made on the first call and removed at normal program exit; later calls get the same
  // certificates.
  static SharedCerts shared;
  return shared.certs;
}

Answer redirect(int status, const std::string& location) {
  Answer answer;
  answer.status = status;
  answer.headers = {{"Location", location}};
  answer.body = "moved";
  return answer;
}

// The remainder repeats every 251 bytes, which does not line up with power-of-two blocks, and the
// xor changes the pattern every 4096 bytes, so a lost or repeated block shows. Offset 4096 gives
// 80 ^ 1 = 81.
char pattern_byte(std::uint64_t offset) { return static_cast<char>((offset % 251) ^ (offset >> 12)); }

HttpsServer::HttpsServer(const TestCerts& certs) : HttpsServer(certs, "127.0.0.1", 0) {}

HttpsServer::HttpsServer(const TestCerts& certs, const std::string& address_, int port_) : address(address_) {
  // A client that hangs up mid-answer must not kill the test program.
  std::signal(SIGPIPE, SIG_IGN);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) throw std::runtime_error("SSL_CTX_new failed");
  ctx_ = ctx;
  if (SSL_CTX_use_certificate_chain_file(ctx, certs.cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, certs.key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    // The destructor does not run when this constructor throws, so the failure paths free the
    // context and listener themselves.
    SSL_CTX_free(ctx);
    throw std::runtime_error("cannot load the server certificate");
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in socket_address{};
  socket_address.sin_family = AF_INET;
  socket_address.sin_port = htons(static_cast<std::uint16_t>(port_));
  socklen_t size = sizeof socket_address;
  int reuse = 1;
  if (listener_ < 0 || ::inet_pton(AF_INET, address.c_str(), &socket_address.sin_addr) != 1 ||
      ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&socket_address), sizeof socket_address) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&socket_address), &size) != 0) {
    if (listener_ >= 0) ::close(listener_);
    SSL_CTX_free(ctx);
    throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port_));
  }
  // With port_ 0 the kernel picks the port; getsockname has written it back, and url() needs the
  // real number.
  port = ntohs(socket_address.sin_port);
  // Started last, because the thread uses the listener at once.
  acceptor_ = std::thread([this] { serve(); });
}

HttpsServer::~HttpsServer() {
  {
    // Setting the flag under the lock keeps a pausing worker from missing the wake-up between its
    // check of the flag and its wait.
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  stop_signal_.notify_all();
  // Only the acceptor adds to workers_, so once it has ended the loop below sees every worker.
  acceptor_.join();
  for (std::thread& worker : workers_) worker.join();
  ::close(listener_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

void HttpsServer::on(const std::string& target, Answer answer) {
  std::lock_guard<std::mutex> guard(lock_);
  answers_[target] = std::move(answer);
}

std::string HttpsServer::url(const std::string& path) const {
  return "https://" + address + ":" + std::to_string(port) + path;
}

std::vector<Request> HttpsServer::requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

// Waits the full time and returns true, or returns false as soon as the server stops. The wait
// releases lock_, so other connections go on meanwhile.
bool HttpsServer::pause(int ms) {
  std::unique_lock<std::mutex> guard(lock_);
  return !stop_signal_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
}

void HttpsServer::serve() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    // The 50 ms limit lets the loop notice stopping_ even when no client connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    workers_.emplace_back([this, fd] { handle(fd); });
  }
}

void HttpsServer::handle(int fd) {
  // Each read gives up after 5 seconds, so a silent client cannot hold up the destructor's join
  // for good.
  timeval wait{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  SSL_set_fd(ssl, fd);
  bool orderly = false;
  std::string head;
  if (SSL_accept(ssl) == 1) {
    char buffer[4096];
    // Reads up to the blank line that ends the head. Without one, because of a failed handshake, a
    // hang-up or an oversized head, nothing is recorded or answered.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
  }
  std::size_t end = head.find("\r\n\r\n");
  if (end != std::string::npos) {
    Request request;
    std::size_t line_end = head.find("\r\n");
    request.line = head.substr(0, line_end);
    // The target lies between the first and last space: GET /api/mod/x HTTP/1.1 gives /api/mod/x.
    // With fewer than two spaces it stays empty.
    std::size_t first = request.line.find(' '), second = request.line.rfind(' ');
    if (first != std::string::npos && second > first)
      request.target = request.line.substr(first + 1, second - first - 1);
    // The last header's line break is the one at `end`, so `next` is always found, and `at` then
    // passes `end` and stops the loop.
    for (std::size_t at = line_end + 2; at < end;) {
      std::size_t next = head.find("\r\n", at);
      std::string line = head.substr(at, next - at);
      std::size_t colon = line.find(':');
      std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(value.begin());
      request.headers.emplace_back(line.substr(0, colon), value);
      at = next + 2;
    }
    Answer answer;
    answer.status = 404;
    answer.body = "not found";
    {
      // The answer is copied under the lock and sent without it, so a slow answer does not block
      // other requests or on().
      std::lock_guard<std::mutex> guard(lock_);
      requests_.push_back(request);
      auto found = answers_.find(request.target);
      if (found != answers_.end()) answer = found->second;
    }
    // True only when the whole answer went out; a cut, a failed write or a stopping server returns
    // early and skips the TLS shutdown.
    orderly = [&] {
      if (answer.delay_ms && !pause(answer.delay_ms)) return false;
      std::uint64_t size = answer.generated ? answer.generated : answer.body.size();
      std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) + "\r\n";
      for (const auto& [name, value] : answer.headers) {
        if (answer.header_delay_ms) {
          // Sends what has gathered so far before pausing, so the status line goes out ahead of
          // the first header.
          if (!write_all(ssl, out) || !pause(answer.header_delay_ms)) return false;
          out.clear();
        }
        out += name + ": " + value + "\r\n";
      }
      // Framing::close sends neither header, so only the end of the connection marks the end of
      // the body. A cut answer still announces its full size here.
      if (answer.framing == Framing::length) out += "Content-Length: " + std::to_string(size) + "\r\n";
      if (answer.framing == Framing::chunked) out += "Transfer-Encoding: " + answer.transfer_encoding + "\r\n";
      out += "Connection: close\r\n\r\n";
      if (!write_all(ssl, out)) return false;
      std::size_t block = answer.block ? answer.block : 65536;
      std::string bytes;
      for (std::uint64_t sent = 0; sent < size;) {
        std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(block, size - sent));
        // With blocks of 65536 and a cut at 100000, the second block would reach 131072, so it
        // shrinks to 34464 bytes. A cut at or beyond the full size has no effect.
        bool cut = answer.cut && sent + length > *answer.cut;
        if (cut) length = static_cast<std::size_t>(*answer.cut - sent);
        if (answer.block_delay_ms && !pause(answer.block_delay_ms)) return false;
        if (answer.generated) {
          bytes.resize(length);
          for (std::size_t i = 0; i < length; ++i) bytes[i] = pattern_byte(sent + i);
        } else {
          bytes = answer.body.substr(static_cast<std::size_t>(sent), length);
        }
        // The five bytes hello go out as 5, a line break, hello and another line break.
        if (answer.framing == Framing::chunked) bytes = hex(length) + "\r\n" + bytes + "\r\n";
        if (!write_all(ssl, bytes)) return false;
        if (cut) return false;
        sent += length;
      }
      if (answer.framing == Framing::chunked && !write_all(ssl, "0\r\n\r\n")) return false;
      return true;
    }();
  }
  // A cut answer ends without TLS close_notify, as a dropped connection does.
  if (orderly) SSL_shutdown(ssl);
  // SSL_set_fd leaves the socket with the caller, so it is closed separately.
  SSL_free(ssl);
  ::close(fd);
}

}  // namespace corvane::testing
