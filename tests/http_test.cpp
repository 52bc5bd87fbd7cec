#include "http.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "global.hpp"
#include "support/http_support.hpp"
#include "support/https_server.hpp"
#include "support/support.hpp"

namespace corvane::http {
namespace {

using testing::Answer;
using testing::error_of;
using testing::Framing;
using testing::HttpsServer;
using testing::ScopedEnv;
using testing::TempDir;

// The bytes as one gzip member.
std::string gzipped(const std::string& bytes) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

// The headers of a request as name -> value.
std::map<std::string, std::string> header_map(const testing::Request& request) {
  return {request.headers.begin(), request.headers.end()};
}

std::string user_agent() { return std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version; }

// Points the client at a fresh test server and restores the settings afterwards.
struct HttpTest : ::testing::Test {
  HttpsServer server;
  TempDir dir;
  Settings saved = settings();

  void SetUp() override {
    settings().api_base = server.url("/api");
    settings().download_base = server.url("/download/");
    settings().ca_locations = {testing::shared_certs().ca_file};
    settings().timeout = 1;
  }
  void TearDown() override { settings() = saved; }

  static Answer ok(const std::string& body) {
    Answer answer;
    answer.body = body;
    return answer;
  }
  static Answer status(int code, const std::string& body = "error page") {
    Answer answer;
    answer.status = code;
    answer.body = body;
    return answer;
  }
  // The names in the folder: a failed download must leave no temporary file behind.
  std::set<std::string> names() const {
    std::set<std::string> result;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) result.insert(entry.path().filename());
    return result;
  }
  // Serves the answer as release 1 and as query /1: neither download places a file, an existing
  // archive stays as it was, and the query fails with "answer from URL " and `what`.
  void expect_refused(const Answer& answer, const std::string& what) {
    server.on("/download/1", answer);
    server.on("/api/1", answer);
    testing::write_file(dir / "old.zip", "old archive");
    EXPECT_FALSE(download_mod("1", dir / "new.zip"));
    EXPECT_FALSE(download_mod("1", dir / "old.zip"));
    EXPECT_EQ(testing::read_file(dir / "old.zip"), "old archive");
    EXPECT_EQ(names(), std::set<std::string>{"old.zip"});
    EXPECT_EQ(error_of([] { query_api("/1"); }), "answer from " + server.url("/api/1") + " " + what);
  }
};

TEST(HttpSettings, TheRunTalksToTheModDatabaseWithTheSystemBundleFirst) {
  const Settings run;
  EXPECT_EQ(run.api_base, "https://mods.vintagestory.org/api");
  EXPECT_EQ(run.download_base, "https://mods.vintagestory.org/download/");
  ASSERT_FALSE(run.ca_locations.empty());
  EXPECT_EQ(run.ca_locations.front(), "/etc/ssl/certs/ca-certificates.crt");
  EXPECT_EQ(run.timeout, 5);
  EXPECT_EQ(run.connect_timeout, 300);
}

TEST_F(HttpTest, RequestCarriesOnlyHostConnectionAndUserAgent) {
  server.on("/api/mod/abc", ok("{}"));
  EXPECT_FALSE(request_mod("abc").has_value());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].line, "GET /api/mod/abc HTTP/1.1");
  std::map<std::string, std::string> headers(requests[0].headers.begin(), requests[0].headers.end());
  std::map<std::string, std::string> expected = {
      {"Host", "127.0.0.1:" + std::to_string(server.port)},
      {"Connection", "Keep-Alive"},
      {"User-Agent", user_agent()},
  };
  EXPECT_EQ(headers, expected);
  EXPECT_EQ(requests[0].headers.size(), 3u);
}

TEST_F(HttpTest, QueryGivesTheBodyOfA2xxAnswerAndEmptyOtherwise) {
  server.on("/api/a", ok("body a"));
  server.on("/api/empty", status(204, ""));
  server.on("/api/chunked", [] {
    Answer a = ok(std::string(100000, 'c'));
    a.framing = Framing::chunked;
    a.block = 3000;
    return a;
  }());
  server.on("/api/closed", [] {
    Answer a = ok("framed by the end of the connection");
    a.framing = Framing::close;
    return a;
  }());
  server.on("/api/fail", status(500, "{\"mod\": {}}"));
  EXPECT_EQ(query_api("/a"), "body a");
  EXPECT_EQ(http_request(server.url("/api/empty"), 1), std::optional<std::string>(""));
  EXPECT_EQ(query_api("/chunked"), std::string(100000, 'c'));
  EXPECT_EQ(query_api("/closed"), "framed by the end of the connection");
  EXPECT_EQ(http_request(server.url("/api/fail"), 1), std::nullopt);
  EXPECT_EQ(http_request(server.url("/api/missing"), 1), std::nullopt);
  EXPECT_EQ(query_api("/fail"), "");
  EXPECT_EQ(query_api("/missing"), "");
}

TEST_F(HttpTest, A404QueryEndsTheRunThroughTheJsonError) {
  server.on("/api/mod/gone", status(404, "{\"mod\": {\"name\": \"not me\"}}"));
  std::string message = error_of([] { request_mod("gone"); });
  EXPECT_NE(message, "(no error)");
  // The empty text failed to parse; the error page's JSON was never looked at.
  EXPECT_EQ(message, error_of([] { json::parse("", settings().api_base + "/mod/gone"); }));
}

TEST_F(HttpTest, SideReachesTheMappingWithItsFirstLetterUpperCased) {
  struct Case {
    std::string side;
    std::optional<ApiSide> result;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"("both")", ApiSide::Both, ""},
      {R"("Server")", ApiSide::Server, ""},
      {R"("UNIVERSAL")", ApiSide::Universal, ""},
      {R"("client_")", ApiSide::Client, ""},
      {R"(null)", std::nullopt, "Invalid enum value: "},
      {R"(5)", std::nullopt, "Invalid enum value: "},
      {R"([])", std::nullopt, "Invalid enum value: "},
      {R"("")", std::nullopt, "Invalid enum value: "},
      {R"("nowhere")", std::nullopt, "Invalid enum value: Nowhere"},
      {R"("any")", std::nullopt, "Invalid enum value: Any"},
      {R"("zone")", std::nullopt, "Invalid enum value: Zone"},
  };
  for (const Case& c : cases) {
    server.on("/api/mod/m", ok(R"({"mod": {"side": )" + c.side + "}}"));
    if (c.result) {
      std::optional<ApiMod> mod = request_mod("m");
      ASSERT_TRUE(mod) << c.side;
      EXPECT_EQ(mod->side, c.result) << c.side;
    } else {
      EXPECT_EQ(error_of([] { request_mod("m"); }), c.error) << c.side;
    }
  }
  server.on("/api/mod/m", ok(R"({"mod": {"name": "n"}})"));
  std::optional<ApiMod> without = request_mod("m");
  ASSERT_TRUE(without);
  EXPECT_FALSE(without->side);
}

TEST(SanitizeEnums, TouchesOnlySide) {
  json::Tree tree = json::parse(R"({"side": "both", "name": "both", "inner": {"side": "x"}})", "test");
  sanitize_enums(tree, json::root(tree));
  json::Node root = json::root(tree);
  EXPECT_EQ(json::text(*json::member(root, "side")), "Both");
  EXPECT_EQ(json::text(*json::member(root, "name")), "both");
  EXPECT_EQ(json::text(*json::member(*json::member(root, "inner"), "side")), "x");

  json::Tree object_side = json::parse(R"({"side": {"a": 1}})", "test");
  sanitize_enums(object_side, json::root(object_side));
  json::Node side = *json::member(json::root(object_side), "side");
  EXPECT_EQ(json::kind(side), json::Kind::text);
  EXPECT_EQ(json::text(side), "");

  json::Tree no_side = json::parse(R"({"Side": "both"})", "test");
  sanitize_enums(no_side, json::root(no_side));
  EXPECT_FALSE(json::member(json::root(no_side), "side"));
  EXPECT_EQ(json::text(*json::member(json::root(no_side), "Side")), "both");
}

TEST_F(HttpTest, ModIdIsSentAsOnePercentEncodedSegment) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc123", "/api/mod/abc123"},
      {"a/b", "/api/mod/a%2Fb"},
      {"../x", "/api/mod/..%2Fx"},
      {"a?b=c", "/api/mod/a%3Fb%3Dc"},
      {"a#b", "/api/mod/a%23b"},
      {"100%", "/api/mod/100%25"},
      {"a b\r\nX: y", "/api/mod/a%20b%0D%0AX%3A%20y"},
      {"M-._~", "/api/mod/M-._~"},
      {"\xc3\xbc", "/api/mod/%C3%BC"},
  };
  for (const auto& [modid, target] : cases) {
    server.on(target, ok(R"({"mod": {"name": "found"}})"));
    std::optional<ApiMod> mod = request_mod(modid);
    ASSERT_TRUE(mod) << modid;
    EXPECT_EQ(mod->name, "found");
    EXPECT_EQ(server.requests().back().target, target);
  }
}

TEST_F(HttpTest, DownloadWritesTheWholeBodyUnderTheTargetName) {
  const std::vector<Framing> framings = {Framing::length, Framing::chunked, Framing::close};
  std::string target = dir / "1-0-0.zip";
  for (Framing framing : framings) {
    Answer answer;
    answer.generated = 300000;
    answer.framing = framing;
    answer.block = 7000;
    server.on("/download/815", answer);
    ASSERT_TRUE(download_mod("815", target));
    std::string bytes = testing::read_file(target);
    ASSERT_EQ(bytes.size(), 300000u);
    for (std::size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], testing::pattern_byte(i)) << i;
    EXPECT_EQ(names(), std::set<std::string>{"1-0-0.zip"});
  }
  // A successful download replaces an existing archive.
  server.on("/download/815", ok("new"));
  ASSERT_TRUE(download_mod("815", target));
  EXPECT_EQ(testing::read_file(target), "new");
  server.on("/download/0", ok(""));
  ASSERT_TRUE(download_mod("0", dir / "empty.zip"));
  EXPECT_EQ(testing::read_file(dir / "empty.zip"), "");
}

TEST_F(HttpTest, FailedDownloadLeavesNoFileAndAnExistingOneUntouched) {
  Answer cut;
  cut.generated = 200000;
  cut.cut = 150000;
  Answer cut_chunked = cut;
  cut_chunked.framing = Framing::chunked;
  const std::vector<std::pair<std::string, Answer>> cases = {
      {"404", status(404)},
      {"500", status(500)},
      {"204 without content", status(204)},
      {"206 with part of a release", status(206)},
      {"cut", cut},
      {"cut chunked", cut_chunked},
      {"redirect without Location", status(302)},
  };
  for (const auto& [label, answer] : cases) {
    server.on("/download/1", answer);
    EXPECT_FALSE(download_mod("1", dir / "new.zip")) << label;
    EXPECT_EQ(names(), std::set<std::string>{}) << label;
    testing::write_file(dir / "old.zip", "old archive");
    EXPECT_FALSE(download_mod("1", dir / "old.zip")) << label;
    EXPECT_EQ(testing::read_file(dir / "old.zip"), "old archive") << label;
    EXPECT_EQ(names(), std::set<std::string>{"old.zip"}) << label;
    std::filesystem::remove(dir / "old.zip");
  }
  server.on("/download/2", ok("data"));
  EXPECT_FALSE(download_mod("2", dir / "no such folder/a.zip"));
  EXPECT_FALSE(download_mod("3", dir / "a.zip"));  // unknown target: 404
  EXPECT_EQ(names(), std::set<std::string>{});
}

TEST_F(HttpTest, FiveRedirectsAreFollowedAndASixthFails) {
  // /r/N redirects to /r/N-1 with each of the redirect codes; /r/0 is the release.
  const int codes[] = {301, 302, 303, 307, 308, 301};
  server.on("/r/0", ok("release"));
  for (int n = 1; n <= 6; ++n) {
    // Alternately absolute and relative locations; a relative one stays on the same host.
    std::string next = "/r/" + std::to_string(n - 1);
    server.on("/r/" + std::to_string(n), testing::redirect(codes[n - 1], n % 2 ? server.url(next) : next));
  }
  server.on("/download/5", testing::redirect(302, "/r/4"));
  server.on("/download/6", testing::redirect(302, "/r/5"));
  server.on("/api/5", testing::redirect(307, server.url("/r/4")));
  server.on("/api/6", testing::redirect(307, server.url("/r/5")));

  EXPECT_TRUE(download_mod("5", dir / "a.zip"));
  EXPECT_EQ(testing::read_file(dir / "a.zip"), "release");
  EXPECT_EQ(server.requests().size(), 6u);
  EXPECT_EQ(query_api("/5"), "release");

  std::size_t before = server.requests().size();
  EXPECT_FALSE(download_mod("6", dir / "b.zip"));
  EXPECT_EQ(server.requests().size() - before, 6u);  // the sixth redirect is not followed
  EXPECT_EQ(names(), std::set<std::string>{"a.zip"});
  EXPECT_EQ(query_api("/6"), "");
  EXPECT_EQ(http_request(server.url("/api/6"), 1), std::nullopt);  // a redirect left over is no 2xx
  for (const auto& request : server.requests()) EXPECT_EQ(request.line.substr(0, 4), "GET ");
}

// A socket listening on a free loopback port, which is stored in `port`.
int listen_on_loopback(int& port) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (listener >= 0) ::close(listener);
    throw std::runtime_error("cannot listen on loopback");
  }
  port = ntohs(address.sin_port);
  return listener;
}

// A plain-text HTTP server on loopback that answers every request with 200 "release" and counts
// the connections it gets.
struct PlainServer {
  int listener = -1;
  int port = 0;
  std::atomic<int> connections{0};
  std::atomic<bool> stopping{false};
  std::thread acceptor;

  PlainServer() {
    listener = listen_on_loopback(port);
    acceptor = std::thread([this] {
      while (!stopping) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections;
        char buffer[4096];
        pollfd in{fd, POLLIN, 0};
        if (::poll(&in, 1, 1000) > 0 && ::read(fd, buffer, sizeof buffer) > 0) {
          const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nrelease";
          (void)!::write(fd, answer.data(), answer.size());
        }
        ::close(fd);
      }
    });
  }
  ~PlainServer() {
    stopping = true;
    acceptor.join();
    ::close(listener);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

TEST_F(HttpTest, PlainHttpIsNeverUsed) {
  PlainServer plain;
  server.on("/download/8", testing::redirect(301, plain.url("/download/9")));
  server.on("/api/8", testing::redirect(301, plain.url("/api/9")));
  EXPECT_FALSE(download_mod("8", dir / "a.zip"));
  EXPECT_EQ(names(), std::set<std::string>{});
  EXPECT_NE(error_of([] { query_api("/8"); }), "(no error)");
  EXPECT_NE(error_of([&] { http_request(plain.url("/api/9"), 1); }), "(no error)");
  EXPECT_FALSE(http_download(plain.url("/download/9"), dir / "b.zip", 1));
  EXPECT_EQ(names(), std::set<std::string>{});
  EXPECT_EQ(plain.connections, 0);
}

TEST_F(HttpTest, AQueryFailsWhenTheServerIsSilentLongerThanTheTimeOut) {
  // Silent a little longer than the 1 s time-out: a longer time-out would let the answer through.
  Answer silent_head = ok("late");
  silent_head.delay_ms = 1600;
  server.on("/api/late", silent_head);
  auto start = std::chrono::steady_clock::now();
  std::string message = error_of([] { query_api("/late"); });
  EXPECT_NE(message.find("timed out"), std::string::npos) << message;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3500));
}

TEST_F(HttpTest, ADownloadFailsWhenTheServerFallsSilent) {
  Answer silent_head = ok("late");
  silent_head.delay_ms = 1600;
  server.on("/download/late", silent_head);
  Answer stalls;
  stalls.generated = 20000;
  stalls.block = 10000;
  stalls.block_delay_ms = 1600;
  server.on("/download/stalls", stalls);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(download_mod("late", dir / "late.zip"));
  EXPECT_FALSE(download_mod("stalls", dir / "stalls.zip"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(7000));
  EXPECT_EQ(names(), std::set<std::string>{});
}

TEST_F(HttpTest, ASlowHeadWhoseLinesKeepComingIsRead) {
  // The head's lines come one by one: the whole head takes longer than the time-out, no single wait does.
  Answer slow_head = ok("head");
  slow_head.headers = {{"X-1", "1"}, {"X-2", "2"}, {"X-3", "3"}, {"X-4", "4"}, {"X-5", "5"}, {"X-6", "6"}};
  slow_head.header_delay_ms = 300;
  server.on("/api/slow-head", slow_head);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(query_api("/slow-head"), "head");
  EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
}

TEST_F(HttpTest, ASlowDownloadWhoseDataKeepsComingSucceeds) {
  Answer slow;
  slow.generated = 7 * 1000;
  slow.block = 1000;
  slow.block_delay_ms = 300;  // 2.1 s in all, never 1 s without data
  server.on("/download/slow", slow);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(download_mod("slow", dir / "slow.zip"));
  EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(testing::read_file(dir / "slow.zip").size(), 7000u);
}

// Two data directories may share one store through a link, and the lock of one does not hold the
// other's run: a file another run put under the temporary name is neither placed nor removed.
TEST_F(HttpTest, ADownloadNeverPlacesAFileAnotherRunPutUnderItsTemporaryName) {
  Answer slow;
  slow.generated = 6 * 1000;
  slow.block = 1000;
  slow.block_delay_ms = 100;
  server.on("/download/slow", slow);
  const std::string target = dir / "slow.zip";
  const std::string temporary = global::temporary_path(target);
  std::thread other([&] {
    while (!std::filesystem::exists(temporary)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::filesystem::remove(temporary);
    testing::write_file(temporary, "another run's half");
  });
  EXPECT_FALSE(download_mod("slow", target));
  other.join();
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(testing::read_file(temporary), "another run's half");
}

TEST_F(HttpTest, PeerAndHostNameAreVerified) {
  TempDir other;
  // A server whose chain comes from a CA the client does not trust.
  HttpsServer untrusted(testing::make_certs(other.path, "IP:127.0.0.1"));
  untrusted.on("/x", ok("secret"));
  EXPECT_NE(error_of([&] { http_request(untrusted.url("/x"), 1); }), "(no error)");
  EXPECT_FALSE(http_download(untrusted.url("/x"), dir / "x.zip", 1));

  // A trusted CA, but the certificate names another host.
  TempDir named;
  testing::TestCerts certs = testing::make_certs(named.path, "DNS:mods.example");
  HttpsServer wrong_name(certs);
  wrong_name.on("/x", ok("secret"));
  settings().ca_locations = {certs.ca_file};
  EXPECT_NE(error_of([&] { http_request(wrong_name.url("/x"), 1); }), "(no error)");
  EXPECT_FALSE(http_download(wrong_name.url("/x"), dir / "x.zip", 1));
  EXPECT_EQ(names(), std::set<std::string>{});
}

TEST_F(HttpTest, TheFirstCaLocationThatLoadsIsUsed) {
  server.on("/api/x", ok("x"));
  testing::write_file(dir / "garbage.pem", "not a certificate");
  std::string ca_folder = dir / "certs";
  std::filesystem::create_directory(ca_folder);
  settings().ca_locations = {dir / "missing.pem", dir / "garbage.pem", testing::shared_certs().ca_file, ca_folder};
  EXPECT_EQ(query_api("/x"), "x");
  // An empty folder loads, but trusts nothing.
  settings().ca_locations = {dir / "garbage.pem", ca_folder, testing::shared_certs().ca_file};
  EXPECT_NE(error_of([] { query_api("/x"); }), "(no error)");
  settings().ca_locations = {dir / "missing.pem", dir / "garbage.pem"};
  EXPECT_NE(error_of([] { query_api("/x"); }), "(no error)");
  server.on("/download/x", ok("release"));
  EXPECT_FALSE(download_mod("x", dir / "x.zip"));
  EXPECT_FALSE(testing::exists(dir / "x.zip"));
}

TEST_F(HttpTest, ProxyAndCaVariablesAreNotConsulted) {
  server.on("/api/x", ok("direct"));
  server.on("/download/x", ok("release"));
  ScopedEnv env;
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "http_proxy"}) {
    env.set(name, "http://127.0.0.1:9");
  }
  EXPECT_EQ(query_api("/x"), "direct");

  // The variables name the server's CA; the CA location in use is another one, which must win.
  std::string trusted = testing::shared_certs().ca_file;
  env.set("SSL_CERT_FILE", trusted);
  env.set("SSL_CERT_DIR", std::filesystem::path(trusted).parent_path());
  env.set("CURL_CA_BUNDLE", trusted);
  TempDir other;
  settings().ca_locations = {testing::make_certs(other.path, "IP:127.0.0.1").ca_file};
  EXPECT_NE(error_of([] { query_api("/x"); }), "(no error)");
  EXPECT_FALSE(download_mod("x", dir / "x.zip"));
}

TEST_F(HttpTest, TheCaBundleIsReadOnceForTheRun) {
  // The bundle names the server's CA at the first request; while the query's body is still
  // arriving it is replaced in place by another CA.
  std::string bundle = dir / "bundle.pem";
  testing::write_file(bundle, testing::read_file(testing::shared_certs().ca_file));
  TempDir other;
  std::string other_ca = testing::read_file(testing::make_certs(other.path, "IP:127.0.0.1").ca_file);
  settings().ca_locations = {bundle};
  const std::string record = R"({"mod": {"name": "n"}})";
  Answer slow = ok(record);
  slow.block = 4;
  slow.block_delay_ms = 50;
  server.on("/api/mod/m", slow);
  server.on("/download/1", ok("release"));
  std::thread replace([&] {
    while (server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    testing::write_file(bundle, other_ca);
  });
  std::optional<ApiMod> mod = request_mod("m");
  replace.join();
  ASSERT_TRUE(mod);
  ASSERT_EQ(testing::read_file(bundle), other_ca);
  EXPECT_TRUE(download_mod("1", dir / "a.zip"));
  EXPECT_EQ(testing::read_file(dir / "a.zip"), "release");
  EXPECT_TRUE(request_mod("m"));
  // Read afresh (the location list changed), the replaced bundle trusts the server no more.
  settings().ca_locations = {bundle, dir / "missing.pem"};
  EXPECT_NE(error_of([] { request_mod("m"); }), "(no error)");
  EXPECT_FALSE(download_mod("1", dir / "b.zip"));
}

TEST_F(HttpTest, ACertificateFolderTrustsItsHashedCertificates) {
  std::string folder = dir / "certs";
  std::filesystem::create_directory(folder);
  std::string hash_file = dir / "hash";
  ASSERT_EQ(
      std::system(
          ("openssl x509 -hash -noout -in '" + testing::shared_certs().ca_file + "' > '" + hash_file + "'").c_str()),
      0);
  std::string hash = testing::read_file(hash_file).substr(0, 8);
  server.on("/api/x", ok("x"));
  settings().ca_locations = {folder};
  // Under any other name the certificate is not part of the folder's trust.
  testing::write_file(folder + "/server-ca.pem", testing::read_file(testing::shared_certs().ca_file));
  EXPECT_NE(error_of([] { query_api("/x"); }), "(no error)");
  settings().ca_locations = {dir / "missing.pem", folder};
  std::filesystem::rename(folder + "/server-ca.pem", folder + "/" + hash + ".0");
  EXPECT_EQ(query_api("/x"), "x");
}

TEST_F(HttpTest, UserInfoAndCookiesNeverBecomeHeaders) {
  // Each chain: a redirect that sets a cookie, one to an address with user info, one relative to it.
  const std::string user_url = "https://user:secret@127.0.0.1:" + std::to_string(server.port);
  for (const std::string& start : {std::string("/api/mod/u"), std::string("/download/7")}) {
    Answer cookie = testing::redirect(302, user_url + start + "/info");
    cookie.headers.emplace_back("Set-Cookie", "session=abc; Path=/");
    server.on(start, cookie);
    server.on(start + "/info", testing::redirect(301, start + "/relative"));
    server.on(start + "/relative", ok(R"({"mod": {"name": "n"}})"));
  }
  std::optional<ApiMod> mod = request_mod("u");
  ASSERT_TRUE(mod);
  EXPECT_EQ(mod->name, "n");
  EXPECT_TRUE(download_mod("7", dir / "a.zip"));
  EXPECT_EQ(testing::read_file(dir / "a.zip"), R"({"mod": {"name": "n"}})");

  std::vector<std::string> targets;
  const std::map<std::string, std::string> expected = {
      {"Host", "127.0.0.1:" + std::to_string(server.port)},
      {"Connection", "Keep-Alive"},
      {"User-Agent", user_agent()},
  };
  for (const auto& request : server.requests()) {
    targets.push_back(request.target);
    EXPECT_EQ(header_map(request), expected) << request.target;
    EXPECT_EQ(request.headers.size(), 3u) << request.target;
  }
  EXPECT_EQ(targets, (std::vector<std::string>{"/api/mod/u", "/api/mod/u/info", "/api/mod/u/relative", "/download/7",
                                               "/download/7/info", "/download/7/relative"}));
}

TEST_F(HttpTest, HostNamesThePortExactlyWhenTheAddressDoes) {
  // A loopback address of its own on the default port, so that ":443" can be written or left out.
  const std::string address =
      "127.44." + std::to_string((::getpid() >> 8) & 0xff) + "." + std::to_string(::getpid() & 0xff);
  TempDir certs_dir;
  testing::TestCerts certs = testing::make_certs(certs_dir.path, "IP:" + address);
  std::optional<HttpsServer> on_443;
  try {
    on_443.emplace(certs, address, 443);
  } catch (const std::exception& e) {
    GTEST_SKIP() << e.what() << " (needs the right to listen on port 443)";
  }
  settings().ca_locations = {certs.ca_file};
  const std::string with_port = "https://" + address + ":443", without = "https://" + address;
  on_443->on("/1", testing::redirect(301, without + "/2"));
  on_443->on("/2", testing::redirect(302, "/3"));
  on_443->on("/3", testing::redirect(307, with_port + "/4"));
  on_443->on("/4", testing::redirect(308, "/5"));
  on_443->on("/5", ok("{}"));
  const std::vector<std::string> hosts = {address + ":443", address, address, address + ":443", address + ":443"};

  EXPECT_EQ(http_request(with_port + "/1", 1), std::optional<std::string>("{}"));
  EXPECT_TRUE(http_download(with_port + "/1", dir / "a.zip", 1));
  auto requests = on_443->requests();
  ASSERT_EQ(requests.size(), 2 * hosts.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(header_map(requests[i]),
              (std::map<std::string, std::string>{
                  {"Host", hosts[i % hosts.size()]}, {"Connection", "Keep-Alive"}, {"User-Agent", user_agent()}}))
        << requests[i].target;
    EXPECT_EQ(requests[i].headers.size(), 3u);
  }
}

// A server that accepts connections and then never says a word, not even its TLS greeting.
struct MuteServer {
  int listener = -1;
  int port = 0;

  MuteServer() {
    // The kernel completes the TCP handshake from the backlog; nobody ever accepts or answers.
    listener = listen_on_loopback(port);
  }
  ~MuteServer() { ::close(listener); }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }
};

TEST_F(HttpTest, TheHandshakeIsBoundedByTheConnectTimeOut) {
  MuteServer mute;
  // Without the bound libcurl would wait its own five minutes and the test would time out.
  settings().connect_timeout = 1;
  std::string message = error_of([&] { http_request(mute.url("/api/x"), 1); });
  EXPECT_NE(message, "(no error)");
  EXPECT_NE(message.find(mute.url("/api/x")), std::string::npos) << message;
  EXPECT_FALSE(http_download(mute.url("/download/x"), dir / "x.zip", 1));
  EXPECT_EQ(names(), std::set<std::string>{});
}

TEST_F(HttpTest, OnlyTheChunkedTransferCodingIsRead) {
  // 30 KB on the wire that would inflate to 30 MB.
  const std::string inflated(30 * 1024 * 1024, 'z');
  struct Case {
    std::string coding;
    bool read;
  };
  const std::vector<Case> cases = {
      {"gzip, chunked", false},     {"deflate,chunked", false}, {"identity, chunked", false},
      {"x-custom, chunked", false}, {"chunked", true},          {"Chunked", true},
  };
  const std::string packed = gzipped(inflated);
  for (const Case& c : cases) {
    Answer answer = ok(c.read ? std::string("plain body") : packed);
    answer.framing = Framing::chunked;
    answer.transfer_encoding = c.coding;
    server.on("/api/coded", answer);
    server.on("/download/coded", answer);
    testing::write_file(dir / "old.zip", "old archive");
    if (c.read) {
      EXPECT_EQ(query_api("/coded"), "plain body") << c.coding;
      EXPECT_TRUE(download_mod("coded", dir / "new.zip")) << c.coding;
      EXPECT_EQ(testing::read_file(dir / "new.zip"), "plain body") << c.coding;
      std::filesystem::remove(dir / "new.zip");
    } else {
      EXPECT_EQ(error_of([] { query_api("/coded"); }),
                "answer from " + server.url("/api/coded") + " has a transfer-coding other than chunked: " + c.coding);
      EXPECT_FALSE(download_mod("coded", dir / "new.zip")) << c.coding;
      EXPECT_FALSE(download_mod("coded", dir / "old.zip")) << c.coding;
    }
    EXPECT_EQ(testing::read_file(dir / "old.zip"), "old archive") << c.coding;
    EXPECT_EQ(names(), std::set<std::string>{"old.zip"}) << c.coding;
  }
}

TEST_F(HttpTest, ContentLengthMustFrameTheBodyExactly) {
  // Each answer's body is 2048 bytes framed by the end of the connection, with this Content-Length.
  struct Case {
    std::vector<std::string> lengths;  // one header each
    bool whole;
  };
  const std::vector<Case> cases = {
      {{"12abc"}, false},    {{"0x10"}, false},       {{"1e3"}, false},
      {{"12, 2048"}, false}, {{"-1"}, false},         {{"+2048"}, false},
      {{""}, false},         {{"12", "2048"}, false}, {{"99999999999999999999"}, false},  // beyond any length
      {{"4096"}, false},                                                                  // the body ends before it
      {{"1000"}, false},                                                                  // the body runs past it
      {{"2048"}, true},      {{"2048, 2048"}, true},  {{"2048", "2048"}, true},
      {{"002048"}, true},
  };
  std::string body(2048, 'b');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = testing::pattern_byte(i);
  for (const Case& c : cases) {
    std::string label;
    Answer answer = ok(body);
    answer.framing = Framing::close;
    for (const std::string& length : c.lengths) {
      answer.headers.emplace_back("Content-Length", length);
      label += "[" + length + "]";
    }
    server.on("/download/1", answer);
    server.on("/api/1", answer);
    testing::write_file(dir / "old.zip", "old archive");
    EXPECT_EQ(download_mod("1", dir / "new.zip"), c.whole) << label;
    EXPECT_EQ(download_mod("1", dir / "old.zip"), c.whole) << label;
    if (c.whole) {
      EXPECT_EQ(testing::read_file(dir / "new.zip"), body) << label;
      EXPECT_EQ(testing::read_file(dir / "old.zip"), body) << label;
      EXPECT_EQ(query_api("/1"), body) << label;
      std::filesystem::remove(dir / "new.zip");
    } else {
      EXPECT_EQ(testing::read_file(dir / "old.zip"), "old archive") << label;
      EXPECT_NE(error_of([] { query_api("/1"); }), "(no error)") << label;
    }
    EXPECT_EQ(names(), std::set<std::string>{"old.zip"}) << label;
  }
  // The refusal says why.
  Answer malformed = ok(body);
  malformed.framing = Framing::close;
  malformed.headers = {{"Content-Length", "12abc"}};
  server.on("/api/bad", malformed);
  EXPECT_EQ(error_of([] { query_api("/bad"); }),
            "answer from " + server.url("/api/bad") + " has a malformed Content-Length: 12abc");
  Answer longer = ok(body);
  longer.framing = Framing::close;
  longer.headers = {{"Content-Length", "1000"}};
  server.on("/api/long", longer);
  EXPECT_EQ(error_of([] { query_api("/long"); }),
            "answer from " + server.url("/api/long") + " runs past its Content-Length");
}

TEST_F(HttpTest, AStatusLineInsideTheHeadIsAHeaderAndKeepsTheFraming) {
  // Ten of 2048 bytes, then the end of the connection: a header line that reads like the status
  // line of a new answer must not make the client forget the Content-Length.
  Answer cut = ok(std::string(10, 'b'));
  cut.framing = Framing::close;
  cut.headers = {{"Content-Length", "2048"}, {"HTTP/1.1 200 OK", "x"}};
  expect_refused(cut, "ended before its Content-Length");
  // With the whole body the same head is read as usual.
  Answer whole = cut;
  whole.body = std::string(2048, 'b');
  server.on("/download/1", whole);
  EXPECT_TRUE(download_mod("1", dir / "new.zip"));
  EXPECT_EQ(testing::read_file(dir / "new.zip"), whole.body);
}

TEST_F(HttpTest, ABodyFramedByTheEndOfTheConnectionIsWholeOnlyAfterCloseNotify) {
  std::string body(2048, 'b');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = testing::pattern_byte(i);
  Answer cut = ok(body);
  cut.framing = Framing::close;
  cut.cut = 10;  // the connection drops without TLS close_notify
  expect_refused(cut, "was cut off: the connection ended without TLS close_notify");
  // An error answer cut the same way is still only an error answer.
  Answer missing = cut;
  missing.status = 404;
  server.on("/api/404", missing);
  EXPECT_EQ(query_api("/404"), "");
  // The same body closed in order is whole.
  Answer orderly = ok(body);
  orderly.framing = Framing::close;
  server.on("/download/1", orderly);
  server.on("/api/1", orderly);
  EXPECT_TRUE(download_mod("1", dir / "old.zip"));
  EXPECT_EQ(testing::read_file(dir / "old.zip"), body);
  EXPECT_EQ(query_api("/1"), body);
}

TEST_F(HttpTest, TrailersOfAChunkedBodyLeaveItsFramingAlone) {
  // The chunked body is whole before the connection drops without close_notify, as a server
  // that keeps the connection open never closes it at all.
  for (std::string trailer : {"X-Checksum: 1", "Content-Length: 99", "Transfer-Encoding: gzip"}) {
    Answer answer = ok("5\r\nhello\r\n0\r\n" + trailer + "\r\n\r\nZ");
    answer.framing = Framing::close;
    answer.headers = {{"Transfer-Encoding", "chunked"}};
    answer.cut = answer.body.size() - 1;
    server.on("/download/1", answer);
    server.on("/api/1", answer);
    EXPECT_TRUE(download_mod("1", dir / "new.zip")) << trailer;
    EXPECT_EQ(testing::read_file(dir / "new.zip"), "hello") << trailer;
    EXPECT_EQ(query_api("/1"), "hello") << trailer;
  }
}

TEST_F(HttpTest, AQueryAnswerIsHeldUpTo16MiB) {
  for (Framing framing : {Framing::length, Framing::chunked, Framing::close}) {
    Answer most;
    most.generated = max_answer;
    most.framing = framing;
    server.on("/api/most", most);
    EXPECT_EQ(query_api("/most").size(), max_answer);
    Answer over = most;
    over.generated = max_answer + 1;
    server.on("/api/over", over);
    EXPECT_EQ(error_of([] { query_api("/over"); }),
              "answer from " + server.url("/api/over") + " is larger than 16 MiB");
  }
  // The cap is for answers held in memory: a release streamed to a file may be larger.
  Answer release;
  release.generated = max_answer + 1;
  server.on("/download/big", release);
  EXPECT_TRUE(download_mod("big", dir / "big.zip"));
  EXPECT_EQ(std::filesystem::file_size(dir / "big.zip"), max_answer + 1);
}

// A whole get-mods run in a process of its own, against the test server, with its peak memory.
testing::RunResult get_mods_run(const HttpsServer& server, const TempDir& data, const std::string& modid,
                                const std::string& input, const std::string& library = "",
                                const std::vector<std::string>& env = {}) {
  std::filesystem::create_directories(data / ".store");
  TempDir measure;
  const std::string peak_file = measure / "peak";
  std::vector<std::string> args = {
      peak_file, GET_MODS_PROBE, server.url("/api"), server.url("/download/"), testing::shared_certs().ca_file,
      data.path, modid};
  if (!library.empty()) args.push_back(library);
  testing::RunResult run = testing::run_program(PEAK_MEMORY, args, input, "", "", env);
  run.peak_kib = std::stol(testing::read_file(peak_file));
  return run;
}

TEST_F(HttpTest, GetModsWarnsOfABrokenReleaseAndStoresNothing) {
  // The release answers of a broken or hostile server, then one that is sound.
  struct Case {
    std::string label;
    Answer release;
    bool stored;
  };
  auto framed = [](Framing framing, std::vector<std::pair<std::string, std::string>> headers,
                   std::string coding = "chunked") {
    Answer answer;
    answer.body = "PK release bytes";
    answer.framing = framing;
    answer.headers = std::move(headers);
    answer.transfer_encoding = std::move(coding);
    return answer;
  };
  // Inflated, this would be a sound release: only the coding is wrong.
  Answer gzip_release = framed(Framing::chunked, {}, "gzip, chunked");
  gzip_release.body = gzipped(gzip_release.body);
  const std::vector<Case> cases = {
      {"gzip, chunked", gzip_release, false},
      {"Content-Length 12abc", framed(Framing::close, {{"Content-Length", "12abc"}}), false},
      {"Content-Length 12, 2048", framed(Framing::close, {{"Content-Length", "12, 2048"}}), false},
      {"shorter than Content-Length", framed(Framing::close, {{"Content-Length", "99"}}), false},
      {"plain chunked", framed(Framing::chunked, {}), true},
  };
  server.on("/api/mod/A", ok(testing::mod_answer({{"1.0.0", 7}})));
  for (const Case& c : cases) {
    server.on("/download/7", c.release);
    TempDir data;
    testing::RunResult run = get_mods_run(server, data, "A", "1\n");
    EXPECT_EQ(run.status, 0) << c.label;
    EXPECT_EQ(run.out, std::string("[0] Cancel\n[1] 1.0.0\n") + (c.stored ? "Downloaded A\n" : "")) << c.label;
    EXPECT_EQ(run.err, c.stored ? "" : testing::warning("Failed to download A")) << c.label;
    std::vector<std::string> stored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data / ".store"))
      if (entry.is_regular_file()) stored.push_back(entry.path().filename());
    EXPECT_EQ(stored, c.stored ? std::vector<std::string>{"1-0-0.zip"} : std::vector<std::string>{}) << c.label;
  }
}

TEST_F(HttpTest, AMissingClientLibraryEndsTheRunNamingIt) {
  server.on("/api/mod/m", ok(testing::mod_answer({{"1.0.0", 2}})));
  TempDir data, empty;
  const std::string library = empty / "libcurl.so.4";
  testing::RunResult run = get_mods_run(server, data, "m", "1\n", library);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "cannot load the HTTPS client library " + library + ": " + library +
                         ": cannot open shared object file: No such file or directory\n");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(std::filesystem::is_empty(data / ".store"));
}

// The shared libraries that the dynamic loader reports loading for the run.
std::set<std::string> loaded_libraries(const testing::RunResult& run) {
  std::set<std::string> names;
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    std::size_t at = line.find("file=");
    if (at == std::string::npos) continue;
    std::string name = line.substr(at + 5, line.find(' ', at) - at - 5);
    names.insert(name.substr(0, name.find(".so")));
  }
  return names;
}

TEST_F(HttpTest, OnlyARequestLoadsTheHttpsClientAndItsTlsLibrary) {
  TempDir home;
  testing::RunResult plain = testing::run_corvane(
      {"list-versions"}, "", "", "",
      std::vector<std::string>{"HOME=" + home.path, "XDG_DATA_HOME=" + home.path, "LD_DEBUG=files"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  std::set<std::string> at_start = loaded_libraries(plain);
  EXPECT_TRUE(at_start.count("libzip")) << plain.err;  // the loader's report is there
  for (const char* name : {"libcurl", "libssl", "libnghttp2", "libssh2", "libgssapi_krb5"})
    EXPECT_FALSE(at_start.count(name)) << name;

  server.on("/api/mod/m", ok(R"({"mod": null})"));
  TempDir data;
  testing::RunResult request = get_mods_run(server, data, "m", "", "", {"LD_DEBUG=files"});
  std::set<std::string> with_request = loaded_libraries(request);
  EXPECT_TRUE(with_request.count("libcurl")) << request.err;
  EXPECT_TRUE(with_request.count("libssl")) << request.err;
}

TEST_F(HttpTest, AQueryAnswerOver16MiBEndsTheRunNamingTheAddress) {
  Answer huge;
  huge.generated = 17 * 1024 * 1024;
  huge.framing = Framing::chunked;
  server.on("/api/mod/huge", huge);
  TempDir data;
  testing::RunResult run = get_mods_run(server, data, "huge", "");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "answer from " + server.url("/api/mod/huge") + " is larger than 16 MiB\n");
}

TEST_F(HttpTest, HugeAndDeeplyNestedAnswersStayWithinTheMemoryBound) {
  // About 15 MiB each, beside a usable record or in place of one.
  const std::size_t size = 15 * 1024 * 1024;
  const std::string record = testing::mod_answer({{"1.0.0", 2}});
  auto beside_record = [&](const std::string& head, const std::string& piece, const std::string& tail) {
    std::string value = head;
    while (value.size() + record.size() + tail.size() + 32 < size) value += piece;
    return "{\"extra\": " + value + tail + ", " + record.substr(1);
  };
  struct Case {
    std::string label;
    std::string answer;
    int status;
  };
  // The release's tags grown to `count` texts: each becomes a string of the record.
  auto with_tags = [&](std::size_t count) {
    std::string tags = "[\"1.19\"";
    for (std::size_t i = 1; i < count; ++i) tags += ",\"\"";
    std::string answer = record;
    answer.replace(answer.find("[\"1.19\"]"), 8, tags + "]");
    return answer;
  };
  // Values beside the record, so that the whole answer holds about `count`.
  auto values_beside = [&](std::size_t count) {
    std::string value = "[";
    for (std::size_t i = 1; i < count; ++i) value += "0,";
    return "{\"extra\": " + value + "0], " + record.substr(1);
  };
  const std::size_t within = max_answer_values - 100;
  const std::vector<Case> cases = {
      {"arrays nested in arrays", beside_record(std::string(1000, '['), "[[1,[2]],[]],", "0" + std::string(1000, ']')),
       1},
      {"the smallest values", beside_record("[", "0,", "0]"), 1},
      {"five million empty tags", with_tags(5 * 1000 * 1000), 1},
      {"nesting past any use", "{\"mod\": " + std::string(size, '['), 1},
      {"the most values, beside the record", values_beside(within), 0},
      {"the most values, as tags", with_tags(within), 0},
  };
  for (const Case& c : cases) {
    server.on("/api/mod/big", ok(c.answer));
    TempDir data;
    testing::RunResult run = get_mods_run(server, data, "big", "0\n");
    EXPECT_EQ(run.status, c.status) << c.label << ": " << run.err;
    if (c.status == 0) {
      EXPECT_EQ(run.out, "[0] Cancel\n[1] 1.0.0\n") << c.label;
    } else {
      EXPECT_NE(run.err.find(server.url("/api/mod/big")), std::string::npos) << c.label << ": " << run.err;
    }
    if (!testing::sanitized()) {
      EXPECT_LT(run.peak_kib, 128 * 1024) << c.label << ": peak resident memory of the run";
    }
    std::cerr << c.label << ": peak resident memory of the run " << run.peak_kib << " KiB\n";
  }
}

}  // namespace
}  // namespace corvane::http
