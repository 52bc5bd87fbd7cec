// Driver of bench/download: serves a large release from the test HTTPS server, or downloads one.
//   download_main serve BYTES       prints "PORT CA_FILE" and serves until standard input closes
//   download_main fetch URL CA_FILE TARGET

#include <sys/resource.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "http.hpp"
#include "support/https_server.hpp"

int main(int argc, char** argv) {
  using namespace corvane;
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && argc == 3) {
    testing::HttpsServer server;
    testing::Answer release;
    release.generated = std::stoull(argv[2]);
    server.on("/download/1", release);
    std::cout << server.port << " " << testing::shared_certs().ca_file << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
  }
  if (mode == "fetch" && argc == 5) {
    http::settings().ca_locations = {argv[3]};
    bool ok = http::http_download(argv[2], argv[4], 5);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::cout << (ok ? "downloaded" : "failed") << ", peak resident memory " << usage.ru_maxrss << " KiB\n";
    return ok ? 0 : 1;
  }
  std::cerr << "usage: download_main serve BYTES | fetch URL CA_FILE TARGET\n";
  return 2;
}
