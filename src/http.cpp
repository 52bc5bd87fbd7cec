#include "http.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>

#include "global.hpp"

namespace corvane::http {

namespace {

using Clock = std::chrono::steady_clock;

// Redirects followed in a row; the answer to the last follow-up request is final.
constexpr int max_redirects = 5;

struct CaLocation {
  std::string path;
  bool folder = false;
};

// A bundle file loads when OpenSSL reads at least one certificate from it; a folder when it is one.
bool ca_file_loads(const std::string& path) {
  X509_STORE* store = X509_STORE_new();
  if (!store) return false;
  bool loaded = X509_STORE_load_file(store, path.c_str()) == 1;
  X509_STORE_free(store);
  return loaded;
}

std::optional<CaLocation> find_ca(const std::vector<std::string>& locations) {
  for (const std::string& path : locations) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (::access(path.c_str(), R_OK | X_OK) == 0) return CaLocation{path, true};
    } else if (S_ISREG(st.st_mode) && ca_file_loads(path)) {
      return CaLocation{path, false};
    }
  }
  return std::nullopt;
}

// The CA location is looked up once per run (again only when the tests change the list).
std::optional<CaLocation> ca_location() {
  static std::mutex lock;
  static std::optional<std::vector<std::string>> searched;
  static std::optional<CaLocation> found;
  std::lock_guard<std::mutex> guard(lock);
  if (!searched || *searched != settings().ca_locations) {
    searched = settings().ca_locations;
    found = find_ca(*searched);
  }
  return found;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw Error("cannot initialise the HTTPS client");
  });
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Where a 2xx body goes: into a text, or into an open file.
struct Sink {
  std::string* text = nullptr;
  int fd = -1;
  bool write_failed = false;
};

// The state of one client while it reads one answer.
struct Transfer {
  CURL* curl = nullptr;
  long timeout_ms = 0;
  bool reading = false;  // the request is sent; every piece of the answer is awaited with the time-out
  Clock::time_point last_piece;
  bool timed_out = false;
  bool success_status = false;  // the answer being read is 2xx
  Sink sink;
  // Called when the head of a 2xx answer is complete; false stops the transfer.
  bool (*open_sink)(Transfer&) = nullptr;
  void* context = nullptr;
};

void piece_arrived(Transfer& t) { t.last_piece = Clock::now(); }

long status_of(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

int on_prereq(void* userdata, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(userdata);
  t.reading = true;
  piece_arrived(t);
  return CURL_PREREQFUNC_OK;
}

size_t on_header(char* data, size_t size, size_t count, void* userdata) {
  auto& t = *static_cast<Transfer*>(userdata);
  size_t length = size * count;
  piece_arrived(t);
  bool head_ends = length <= 2 && (length == 0 || data[0] == '\r' || data[0] == '\n');
  if (head_ends) {
    long status = status_of(t.curl);
    t.success_status = status >= 200 && status <= 299;
    if (t.success_status && t.open_sink && !t.open_sink(t)) return 0;
  }
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* userdata) {
  auto& t = *static_cast<Transfer*>(userdata);
  size_t length = size * count;
  piece_arrived(t);
  // Bodies of redirects and error answers are read and dropped.
  if (!t.success_status) return length;
  if (t.sink.text) {
    t.sink.text->append(data, length);
  } else if (t.sink.fd >= 0) {
    size_t done = 0;
    while (done < length) {
      ssize_t n = ::write(t.sink.fd, data + done, length - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        t.sink.write_failed = true;
        return 0;
      }
      done += static_cast<size_t>(n);
    }
  }
  return length;
}

int on_progress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(userdata);
  if (!t.reading) return 0;
  auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t.last_piece).count();
  if (silent > t.timeout_ms) {
    t.timed_out = true;
    return 1;
  }
  return 0;
}

std::string user_agent() { return std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version; }

struct Client {
  std::unique_ptr<CURL, CurlDeleter> curl;
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  char error[CURL_ERROR_SIZE] = {};
};

void set(CURL* curl, CURLoption option, auto value) {
  if (curl_easy_setopt(curl, option, value) != CURLE_OK) throw Error("cannot configure the HTTPS client");
}

// A client with the settings every request shares.
void configure(Client& client, Transfer& t, const CaLocation& ca) {
  global_init();
  client.curl.reset(curl_easy_init());
  if (!client.curl) throw Error("cannot create the HTTPS client");
  CURL* curl = client.curl.get();
  t.curl = curl;
  curl_slist* list = curl_slist_append(nullptr, "Connection: Keep-Alive");
  if (!list) throw Error("cannot configure the HTTPS client");
  client.headers.reset(list);
  // An empty value drops the client's own Accept header.
  if (!curl_slist_append(list, "Accept:")) throw Error("cannot configure the HTTPS client");
  set(curl, CURLOPT_ERRORBUFFER, client.error);
  set(curl, CURLOPT_NOSIGNAL, 1L);
  set(curl, CURLOPT_HTTPGET, 1L);
  set(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(curl, CURLOPT_PROTOCOLS_STR, "https");
  set(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(curl, CURLOPT_FOLLOWLOCATION, 0L);
  set(curl, CURLOPT_PROXY, "");
  set(curl, CURLOPT_NOPROXY, "*");
  set(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  set(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (ca.folder) {
    set(curl, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    set(curl, CURLOPT_CAPATH, ca.path.c_str());
  } else {
    set(curl, CURLOPT_CAINFO, ca.path.c_str());
    set(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  set(curl, CURLOPT_USERAGENT, user_agent().c_str());
  set(curl, CURLOPT_HTTPHEADER, client.headers.get());
  set(curl, CURLOPT_PREREQFUNCTION, on_prereq);
  set(curl, CURLOPT_PREREQDATA, &t);
  set(curl, CURLOPT_HEADERFUNCTION, on_header);
  set(curl, CURLOPT_HEADERDATA, &t);
  set(curl, CURLOPT_WRITEFUNCTION, on_body);
  set(curl, CURLOPT_WRITEDATA, &t);
  set(curl, CURLOPT_NOPROGRESS, 0L);
  set(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  set(curl, CURLOPT_XFERINFODATA, &t);
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The outcome of a GET and its redirects: the final status, or the reason it failed.
struct Outcome {
  long status = 0;
  std::optional<std::string> failure;
};

Outcome get(Client& client, Transfer& t, const std::string& address) {
  CURL* curl = client.curl.get();
  std::string url = address;
  for (int follow = 0;; ++follow) {
    t.reading = false;
    t.timed_out = false;
    t.success_status = false;
    client.error[0] = '\0';
    set(curl, CURLOPT_URL, url.c_str());
    CURLcode code = curl_easy_perform(curl);
    if (t.timed_out) return {0, "timed out after " + std::to_string(t.timeout_ms / 1000) + " s reading " + url};
    if (code != CURLE_OK) {
      std::string detail = client.error[0] ? client.error : curl_easy_strerror(code);
      return {0, "request to " + url + " failed: " + detail};
    }
    long status = status_of(curl);
    if (!is_redirect(status) || follow == max_redirects) return {status, std::nullopt};
    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    if (!location) return {0, "redirect without Location from " + url};
    url = location;
  }
}

struct Download {
  std::string file;
  std::string temporary;
};

bool open_download(Transfer& t) {
  auto& d = *static_cast<Download*>(t.context);
  if (t.sink.fd >= 0) return true;
  // The one temporary name of this target; no store lookup takes it for a release archive.
  d.temporary = global::temporary_path(d.file);
  t.sink.fd = global::open_temporary(d.temporary);
  if (t.sink.fd < 0) t.sink.write_failed = true;
  return t.sink.fd >= 0;
}

}  // namespace

Settings& settings() {
  static Settings the_settings;
  return the_settings;
}

std::optional<std::string> http_request(const std::string& address, long seconds) {
  std::optional<CaLocation> ca = ca_location();
  if (!ca) throw Error("no CA certificates found for " + address);
  Client client;
  Transfer t;
  t.timeout_ms = seconds * 1000;
  std::string body;
  t.sink.text = &body;
  configure(client, t, *ca);
  Outcome outcome = get(client, t, address);
  if (outcome.failure) throw Error(*outcome.failure);
  if (outcome.status < 200 || outcome.status > 299) return std::nullopt;
  return body;
}

std::string query_api(const std::string& path) {
  return http_request(settings().api_base + path, settings().timeout).value_or("");
}

void sanitize_enums(json::Tree& tree, json::Node node) {
  std::optional<json::Node> side = json::member(node, "side");
  if (!side) return;
  std::string text = json::kind(*side) == json::Kind::text ? json::text(*side) : std::string();
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  json::Tree::Entry& entry = tree.entries.at(side->id);
  entry = json::Tree::Entry{};
  entry.kind = json::Kind::text;
  entry.text = std::move(text);
}

std::string encode_segment(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 0xF];
    }
  }
  return encoded;
}

std::optional<ApiMod> request_mod(const std::string& modid) {
  std::string path = "/mod/" + encode_segment(modid);
  std::string text = query_api(path);
  json::Tree tree = json::parse(text, settings().api_base + path);
  std::optional<json::Node> mod = json::member(json::root(tree), "mod");
  if (!mod) return std::nullopt;
  sanitize_enums(tree, *mod);
  return api::to(*mod);
}

bool http_download(const std::string& address, const std::string& file, long seconds) {
  std::optional<CaLocation> ca = ca_location();
  if (!ca) return false;
  Download download;
  download.file = file;
  Transfer t;
  t.timeout_ms = seconds * 1000;
  t.open_sink = open_download;
  t.context = &download;
  bool written = false;
  {
    Client client;
    try {
      configure(client, t, *ca);
      Outcome outcome = get(client, t, address);
      written =
          !outcome.failure && outcome.status >= 200 && outcome.status <= 299 && t.sink.fd >= 0 && !t.sink.write_failed;
    } catch (const Error&) {
      written = false;
    }
  }
  if (t.sink.fd >= 0) {
    if (written && ::fsync(t.sink.fd) != 0) written = false;
    if (::close(t.sink.fd) != 0) written = false;
    t.sink.fd = -1;
  }
  if (!download.temporary.empty()) {
    bool renamed = written && std::rename(download.temporary.c_str(), file.c_str()) == 0;
    if (!renamed) ::unlink(download.temporary.c_str());
    global::forget_temporary(download.temporary);
    if (renamed) return true;
  }
  return false;
}

bool download_mod(const std::string& fileid, const std::string& file) {
  return http_download(settings().download_base + fileid, file, settings().timeout);
}

}  // namespace corvane::http
