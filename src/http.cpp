#include "http.hpp"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>

#include "global.hpp"

namespace corvane::http {

namespace {

using Clock = std::chrono::steady_clock;

// Redirects followed in a row; the answer to the last follow-up request is final.
constexpr int max_redirects = 5;

// The certificates of the first CA location that loads, read once.
struct CaBundle {
  std::string pem;
};

std::optional<std::string> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(bytes).str();
}

// A bundle file loads when it holds at least one PEM certificate.
bool holds_certificate(const std::string& pem) {
  for (const char* label : {"CERTIFICATE", "TRUSTED CERTIFICATE", "X509 CERTIFICATE"}) {
    std::size_t begin = pem.find(std::string("-----BEGIN ") + label + "-----");
    if (begin != std::string::npos && pem.find(std::string("-----END ") + label + "-----", begin) != std::string::npos)
      return true;
  }
  return false;
}

// A certificate folder holds its certificates under subject-hash names such as 5ad8a5d6.0.
bool hashed_name(const std::string& name) {
  std::size_t dot = name.find('.');
  if (dot != 8 || name.size() == 9) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool ok = i < 8 ? (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') : i == 8 || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// A readable folder loads, even one that trusts nothing; its certificates become one bundle.
std::optional<CaBundle> read_folder(const std::string& path) {
  std::error_code ec;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
    std::string name = entry.path().filename().string();
    if (hashed_name(name)) names.push_back(name);
  }
  if (ec) return std::nullopt;
  std::sort(names.begin(), names.end());
  CaBundle bundle;
  for (const std::string& name : names) {
    std::optional<std::string> pem = read_whole(path + "/" + name);
    if (pem && holds_certificate(*pem)) bundle.pem += *pem + "\n";
  }
  return bundle;
}

std::optional<CaBundle> find_ca(const std::vector<std::string>& locations) {
  for (const std::string& path : locations) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (::access(path.c_str(), R_OK | X_OK) != 0) continue;
      if (std::optional<CaBundle> bundle = read_folder(path)) return bundle;
    } else if (S_ISREG(st.st_mode)) {
      std::optional<std::string> pem = read_whole(path);
      if (pem && holds_certificate(*pem)) return CaBundle{std::move(*pem)};
    }
  }
  return std::nullopt;
}

// The run's one TLS configuration: the CA certificates are read at the first request and every
// later client trusts those same bytes, even if the files change meanwhile (read again only when
// the tests change the list of locations).
const std::optional<CaBundle>& ca_bundle() {
  static std::optional<std::vector<std::string>> searched;
  static std::optional<CaBundle> found;
  if (!searched || *searched != settings().ca_locations) {
    searched = settings().ca_locations;
    found = find_ca(*searched);
  }
  return found;
}

// The functions of the HTTPS client's library, which is loaded only when a request is made:
// the commands that never reach the mod database start without it and its TLS libraries.
struct Library {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL* curl);
  CURLcode (*easy_setopt)(CURL* curl, CURLoption option, ...);
  CURLcode (*easy_getinfo)(CURL* curl, CURLINFO info, ...);
  CURLcode (*easy_perform)(CURL* curl);
  const char* (*easy_strerror)(CURLcode code);
  curl_slist* (*slist_append)(curl_slist* list, const char* line);
  void (*slist_free_all)(curl_slist* list);
  CURLU* (*url)();
  void (*url_cleanup)(CURLU* url);
  CURLUcode (*url_set)(CURLU* url, CURLUPart part, const char* content, unsigned int flags);
  CURLUcode (*url_get)(const CURLU* url, CURLUPart part, char** content, unsigned int flags);
  void (*free)(void* pointer);
  curl_version_info_data* (*version_info)(CURLversion age);
  // OpenSSL's, reached through the client's own dependencies, to see a TLS close_notify arrive;
  // all of them or none.
  struct Tls {
    void (*set_info_callback)(void* ctx, void (*callback)(const void* ssl, int where, int value));
    void* (*get_ssl_ctx)(const void* ssl);
    int (*set_ex_data)(void* ctx, int index, void* data);
    void* (*get_ex_data)(const void* ctx, int index);
  };
  std::optional<Tls> tls;
};

template <typename Function>
void resolve_symbol(void* handle, const std::string& library, const char* name, Function& function) {
  void* symbol = ::dlsym(handle, name);
  if (!symbol) throw Error("the HTTPS client library " + library + " has no " + name);
  function = reinterpret_cast<Function>(symbol);
}

Library load(const std::string& name) {
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    throw Error("cannot load the HTTPS client library " + name + (reason ? std::string(": ") + reason : ""));
  }
  Library l{};
  resolve_symbol(handle, name, "curl_global_init", l.global_init);
  resolve_symbol(handle, name, "curl_easy_init", l.easy_init);
  resolve_symbol(handle, name, "curl_easy_cleanup", l.easy_cleanup);
  resolve_symbol(handle, name, "curl_easy_setopt", l.easy_setopt);
  resolve_symbol(handle, name, "curl_easy_getinfo", l.easy_getinfo);
  resolve_symbol(handle, name, "curl_easy_perform", l.easy_perform);
  resolve_symbol(handle, name, "curl_easy_strerror", l.easy_strerror);
  resolve_symbol(handle, name, "curl_slist_append", l.slist_append);
  resolve_symbol(handle, name, "curl_slist_free_all", l.slist_free_all);
  resolve_symbol(handle, name, "curl_url", l.url);
  resolve_symbol(handle, name, "curl_url_cleanup", l.url_cleanup);
  resolve_symbol(handle, name, "curl_url_set", l.url_set);
  resolve_symbol(handle, name, "curl_url_get", l.url_get);
  resolve_symbol(handle, name, "curl_free", l.free);
  resolve_symbol(handle, name, "curl_version_info", l.version_info);
  Library::Tls tls{};
  tls.set_info_callback =
      reinterpret_cast<decltype(tls.set_info_callback)>(::dlsym(handle, "SSL_CTX_set_info_callback"));
  tls.get_ssl_ctx = reinterpret_cast<decltype(tls.get_ssl_ctx)>(::dlsym(handle, "SSL_get_SSL_CTX"));
  tls.set_ex_data = reinterpret_cast<decltype(tls.set_ex_data)>(::dlsym(handle, "SSL_CTX_set_ex_data"));
  tls.get_ex_data = reinterpret_cast<decltype(tls.get_ex_data)>(::dlsym(handle, "SSL_CTX_get_ex_data"));
  if (tls.set_info_callback && tls.get_ssl_ctx && tls.set_ex_data && tls.get_ex_data) l.tls = tls;
  if (l.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw Error("cannot initialise the HTTPS client");
  return l;
}

// Loaded once, at the first request of the run; the library stays loaded until the run ends.
const Library& lib() {
  static std::optional<Library> loaded;
  if (!loaded) loaded = load(settings().client_library);
  return *loaded;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { lib().easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { lib().slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { lib().url_cleanup(url); }
};

// Where a 2xx body goes: into a text, or into an open file.
struct Sink {
  std::string* text = nullptr;
  int fd = -1;
  bool write_failed = false;
  std::uint64_t written = 0;   // bytes written to the file
  std::uint64_t flushing = 0;  // bytes whose write-back has been started
};

// A file's bytes are sent to the disk in blocks of this size while the download goes on, so that
// the sync before the rename has little left to wait for.
constexpr std::uint64_t write_back_block = 8 * 1024 * 1024;

// What the head of the answer being read says about its body, and how much of it came.
struct Framing {
  std::optional<std::uint64_t> length;  // Content-Length
  bool chunked = false;
  bool bodyless = false;  // 204 and 304 have no body, whatever the head says
  std::uint64_t received = 0;
  bool complete = false;                // all Content-Length bytes came; the transfer was stopped there
  std::optional<std::string> location;  // the first Location header
};

// Whether the body is framed by its Content-Length, which the client then counts itself.
bool counted(const Framing& f) { return f.length && !f.chunked && !f.bodyless; }

// The state of one client while it reads one answer.
struct Transfer {
  CURL* curl = nullptr;
  std::string url;  // the address being requested
  long timeout_ms = 0;
  bool reading = false;  // the request is sent; every piece of the answer is awaited with the time-out
  bool in_head = false;  // a status line came and the head it starts has not ended yet
  Clock::time_point last_piece;
  bool timed_out = false;
  bool close_notify = false;    // the server ended TLS in order, so the end of the connection is no cut
  bool success_status = false;  // the answer being read is 2xx
  Framing framing;
  std::optional<std::string> failure;  // why the answer was refused
  Sink sink;
  // Called when the head of a 2xx answer is complete; false stops the transfer.
  bool (*open_sink)(Transfer&) = nullptr;
  void* context = nullptr;
};

void piece_arrived(Transfer& t) { t.last_piece = Clock::now(); }

long status_of(CURL* curl) {
  long status = 0;
  lib().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string trimmed(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

std::vector<std::string> list_elements(const std::string& value) {
  std::vector<std::string> elements;
  std::size_t at = 0;
  while (true) {
    std::size_t comma = value.find(',', at);
    elements.push_back(trimmed(value.substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
    if (comma == std::string::npos) return elements;
    at = comma + 1;
  }
}

// One decimal number, or a list repeating the same one; anything else is no length at all.
std::optional<std::uint64_t> decimal_length(const std::string& value) {
  std::optional<std::uint64_t> length;
  for (const std::string& element : list_elements(value)) {
    if (element.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : element) {
      if (c < '0' || c > '9') return std::nullopt;
      std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
      if (n > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
      n = n * 10 + digit;
    }
    if (length && *length != n) return std::nullopt;
    length = n;
  }
  return length;
}

// Checks one header line for a framing the client refuses; false with the reason set refuses it.
bool check_header(Transfer& t, const std::string& line) {
  std::size_t colon = line.find(':');
  if (colon == std::string::npos) return true;
  std::string name = lower(trimmed(line.substr(0, colon)));
  std::string value = trimmed(line.substr(colon + 1));
  if (name == "transfer-encoding") {
    // Nothing asked for a coding, so only chunked framing is read; gzip and the like would be
    // inflated without limit.
    for (const std::string& coding : list_elements(value)) {
      if (coding.empty()) continue;
      if (lower(coding) != "chunked") {
        t.failure = "answer from " + t.url + " has a transfer-coding other than chunked: " + value;
        return false;
      }
      t.framing.chunked = true;
    }
  } else if (name == "content-length") {
    std::optional<std::uint64_t> length = decimal_length(value);
    if (!length || (t.framing.length && *t.framing.length != *length)) {
      t.failure = "answer from " + t.url + " has a malformed Content-Length: " + value;
      return false;
    }
    t.framing.length = length;
  } else if (name == "location" && !t.framing.location) {
    t.framing.location = value;
  }
  return true;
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
  std::string line(data, length);
  // Only the first line of a head is a status line: one inside a head is a header that must not
  // wipe the framing read so far.
  if (!t.in_head) {
    t.in_head = true;
    t.framing = Framing{};  // a new answer (after an interim one) brings its own head
    t.success_status = false;
    return length;
  }
  bool head_ends = length <= 2 && (length == 0 || data[0] == '\r' || data[0] == '\n');
  if (!head_ends) return check_header(t, line) ? length : 0;
  t.in_head = false;
  long status = status_of(t.curl);
  if (status < 200) return length;  // an interim answer; the real one follows
  t.success_status = status >= 200 && status <= 299;
  t.framing.bodyless = status == 204 || status == 304;
  if (t.success_status && t.sink.text && counted(t.framing)) {
    if (*t.framing.length > max_answer) {
      t.failure = "answer from " + t.url + " is larger than 16 MiB";
      return 0;
    }
    t.sink.text->reserve(static_cast<std::size_t>(*t.framing.length));
  }
  if (t.success_status && t.open_sink && !t.open_sink(t)) return 0;
  if (counted(t.framing) && *t.framing.length == 0) {
    t.framing.complete = true;
    return 0;
  }
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* userdata) {
  auto& t = *static_cast<Transfer*>(userdata);
  size_t length = size * count;
  piece_arrived(t);
  t.framing.received += length;
  bool framed = counted(t.framing);
  if (framed && t.framing.received > *t.framing.length) {
    t.failure = "answer from " + t.url + " runs past its Content-Length";
    return 0;
  }
  // The last byte of a counted body ends the transfer: a server that keeps the connection open
  // sends nothing more.
  bool last = framed && t.framing.received == *t.framing.length;
  if (last) t.framing.complete = true;
  // Bodies of redirects and error answers are read and dropped.
  if (!t.success_status) return last ? 0 : length;
  if (t.sink.text) {
    if (t.sink.text->size() + length > max_answer) {
      t.failure = "answer from " + t.url + " is larger than 16 MiB";
      return 0;
    }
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
    t.sink.written += length;
    if (t.sink.written - t.sink.flushing >= write_back_block) {
      // Only starts the write-back; the sync at the end still checks that it all reached the disk.
      ::sync_file_range(t.sink.fd, static_cast<off_t>(t.sink.flushing),
                        static_cast<off_t>(t.sink.written - t.sink.flushing), SYNC_FILE_RANGE_WRITE);
      t.sink.flushing = t.sink.written;
    }
  }
  return last ? 0 : length;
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

// Which TLS alerts arrive: a body framed by the end of the connection is whole only when the
// server closed TLS with close_notify; without it the connection may have been cut.
constexpr int ssl_cb_read_alert = 0x4000 | 0x04;  // SSL_CB_READ | SSL_CB_ALERT
constexpr int close_notify_alert = 0;

void on_tls_info(const void* ssl, int where, int value) {
  if ((where & ssl_cb_read_alert) != ssl_cb_read_alert || (value & 0xff) != close_notify_alert) return;
  void* t = lib().tls->get_ex_data(lib().tls->get_ssl_ctx(ssl), 0);
  if (t) static_cast<Transfer*>(t)->close_notify = true;
}

CURLcode on_ssl_context(CURL*, void* ctx, void* userdata) {
  if (!lib().tls->set_ex_data(ctx, 0, userdata)) return CURLE_SSL_CONNECT_ERROR;
  lib().tls->set_info_callback(ctx, on_tls_info);
  return CURLE_OK;
}

std::string user_agent() { return std::string("libcurl/") + lib().version_info(CURLVERSION_NOW)->version; }

struct Client {
  std::unique_ptr<CURL, CurlDeleter> curl;
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  char error[CURL_ERROR_SIZE] = {};
};

void set(CURL* curl, CURLoption option, auto value) {
  if (lib().easy_setopt(curl, option, value) != CURLE_OK) throw Error("cannot configure the HTTPS client");
}

// A client with the settings every request shares.
void configure(Client& client, Transfer& t, const CaBundle& ca) {
  client.curl.reset(lib().easy_init());
  if (!client.curl) throw Error("cannot create the HTTPS client");
  CURL* curl = client.curl.get();
  t.curl = curl;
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
  // Only the bytes read at the first request are trusted; no file or folder is read again.
  curl_blob blob{const_cast<char*>(ca.pem.data()), ca.pem.size(), CURL_BLOB_COPY};
  set(curl, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  set(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  set(curl, CURLOPT_CAINFO_BLOB, &blob);
  if (lib().tls) {
    set(curl, CURLOPT_SSL_CTX_FUNCTION, on_ssl_context);
    set(curl, CURLOPT_SSL_CTX_DATA, &t);
  }
  set(curl, CURLOPT_CONNECTTIMEOUT_MS, settings().connect_timeout * 1000);
  set(curl, CURLOPT_USERAGENT, user_agent().c_str());
  set(curl, CURLOPT_PREREQFUNCTION, on_prereq);
  set(curl, CURLOPT_PREREQDATA, &t);
  set(curl, CURLOPT_HEADERFUNCTION, on_header);
  set(curl, CURLOPT_HEADERDATA, &t);
  set(curl, CURLOPT_WRITEFUNCTION, on_body);
  set(curl, CURLOPT_WRITEDATA, &t);
  // Large reads keep a release's stream at the disk's pace; the buffer is all a client holds.
  set(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
  // The client frames bodies by Content-Length itself: libcurl would stop reading at the length
  // and never notice a body that runs past it.
  set(curl, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
  set(curl, CURLOPT_NOPROGRESS, 0L);
  set(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  set(curl, CURLOPT_XFERINFODATA, &t);
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// An address as it is requested: without user info, which would become an Authorization header,
// and the Host header as the address writes it (libcurl drops a default port that is written).
struct Target {
  std::string url;
  std::string host;
};

std::optional<Target> target_of(const std::string& address) {
  std::unique_ptr<CURLU, UrlDeleter> url(lib().url());
  if (!url) throw Error("cannot create the HTTPS client");
  if (lib().url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* value = nullptr;
    if (lib().url_get(url.get(), which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
    std::string text = value;
    lib().free(value);
    return text;
  };
  std::optional<std::string> host = part(CURLUPART_HOST);
  if (!host) return std::nullopt;
  Target target{address, *host};
  if (std::optional<std::string> port = part(CURLUPART_PORT)) target.host += ":" + *port;
  if (part(CURLUPART_USER) || part(CURLUPART_PASSWORD) || part(CURLUPART_OPTIONS)) {
    lib().url_set(url.get(), CURLUPART_USER, nullptr, 0);
    lib().url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
    lib().url_set(url.get(), CURLUPART_OPTIONS, nullptr, 0);
    std::optional<std::string> plain = part(CURLUPART_URL);
    if (!plain) return std::nullopt;
    target.url = *plain;
  }
  return target;
}

// A Location value as an address: one without a host keeps the scheme, host and port of the
// address just requested.
std::optional<std::string> resolve(const std::string& base, const std::string& location) {
  std::unique_ptr<CURLU, UrlDeleter> url(lib().url());
  if (!url) throw Error("cannot create the HTTPS client");
  if (lib().url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
  if (lib().url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_URLENCODE) != CURLUE_OK) return std::nullopt;
  char* value = nullptr;
  if (lib().url_get(url.get(), CURLUPART_URL, &value, 0) != CURLUE_OK || !value) return std::nullopt;
  std::string text = value;
  lib().free(value);
  return text;
}

// The three headers of every request; an empty Accept drops the client's own.
std::unique_ptr<curl_slist, SlistDeleter> request_headers(const std::string& host) {
  std::unique_ptr<curl_slist, SlistDeleter> list;
  for (std::string line : {"Host: " + host, std::string("Connection: Keep-Alive"), std::string("Accept:")}) {
    curl_slist* grown = lib().slist_append(list.get(), line.c_str());
    if (!grown) throw Error("cannot configure the HTTPS client");
    if (!list) list.reset(grown);
  }
  return list;
}

// The outcome of a GET and its redirects: the final status, or the reason it failed.
struct Outcome {
  long status = 0;
  std::optional<std::string> failure;
};

Outcome get(Client& client, Transfer& t, const std::string& address) {
  CURL* curl = client.curl.get();
  std::string next = address;
  for (int follow = 0;; ++follow) {
    std::optional<Target> target = target_of(next);
    if (!target) return {0, "request to " + next + " failed: not a usable address"};
    t.url = target->url;
    t.reading = false;
    t.in_head = false;
    t.timed_out = false;
    t.close_notify = false;
    t.success_status = false;
    t.framing = Framing{};
    t.failure.reset();
    client.error[0] = '\0';
    client.headers = request_headers(target->host);
    set(curl, CURLOPT_HTTPHEADER, client.headers.get());
    set(curl, CURLOPT_URL, t.url.c_str());
    CURLcode code = lib().easy_perform(curl);
    if (t.timed_out) return {0, "timed out after " + std::to_string(t.timeout_ms / 1000) + " s reading " + t.url};
    if (t.failure) return {0, t.failure};
    if (t.framing.complete && code == CURLE_WRITE_ERROR) code = CURLE_OK;
    if (code == CURLE_OK && counted(t.framing) && !t.framing.complete)
      return {0, "answer from " + t.url + " ended before its Content-Length"};
    if (code != CURLE_OK) {
      std::string detail = client.error[0] ? client.error : lib().easy_strerror(code);
      return {0, "request to " + t.url + " failed: " + detail};
    }
    long status = status_of(curl);
    bool close_framed = !t.framing.length && !t.framing.chunked && !t.framing.bodyless;
    if (t.success_status && close_framed && lib().tls && !t.close_notify)
      return {0, "answer from " + t.url + " was cut off: the connection ended without TLS close_notify"};
    if (!is_redirect(status) || follow == max_redirects) return {status, std::nullopt};
    // The transfer may stop at the end of the redirect's body, before libcurl would resolve the
    // Location itself.
    std::optional<std::string> location;
    if (t.framing.location && !t.framing.location->empty()) location = resolve(t.url, *t.framing.location);
    if (!location) return {0, "redirect without Location from " + t.url};
    next = *location;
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

// A 2xx answer that carries the whole release: 204 and 205 carry no body, and 206 only part
// of one (no request asks for a range).
bool whole_release(long status) {
  return status >= 200 && status <= 299 && status != 204 && status != 205 && status != 206;
}

}  // namespace

Settings& settings() {
  static Settings the_settings;
  return the_settings;
}

std::optional<std::string> http_request(const std::string& address, long seconds) {
  lib();
  const std::optional<CaBundle>& ca = ca_bundle();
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
  std::string text(json::kind(*side) == json::Kind::text ? json::text(*side) : std::string_view());
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  json::set_text(tree, *side, text);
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
  json::Tree tree = json::parse(std::move(text), settings().api_base + path, max_answer_values);
  std::optional<json::Node> mod = json::member(json::root(tree), "mod");
  if (!mod) return std::nullopt;
  sanitize_enums(tree, *mod);
  return api::to(*mod);
}

bool http_download(const std::string& address, const std::string& file, long seconds) {
  const std::optional<CaBundle>& ca = ca_bundle();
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
          !outcome.failure && whole_release(outcome.status) && t.sink.fd >= 0 && !t.sink.write_failed;
    } catch (const Error&) {
      written = false;
    }
  }
  // Another run may have put its own file under the temporary name: never place or remove that one.
  bool ours = true;
  if (t.sink.fd >= 0) {
    if (written && ::fsync(t.sink.fd) != 0) written = false;
    ours = global::still_names(download.temporary, t.sink.fd);
    if (::close(t.sink.fd) != 0) written = false;
    t.sink.fd = -1;
  }
  if (!download.temporary.empty()) {
    bool renamed = written && ours && std::rename(download.temporary.c_str(), file.c_str()) == 0;
    if (!renamed && ours) ::unlink(download.temporary.c_str());
    global::forget_temporary(download.temporary);
    if (renamed) return true;
  }
  return false;
}

bool download_mod(const std::string& fileid, const std::string& file) {
  return http_download(settings().download_base + fileid, file, settings().timeout);
}

}  // namespace corvane::http
