// get-mods as the entry point runs it, with the mod database client pointed at a test server, so
// that tests can measure a whole run from outside (its status, its output, its peak memory):
//   get_mods_probe API_BASE DOWNLOAD_BASE CA_FILE DATA_DIR MODID [CLIENT_LIBRARY]
// Errors end it as they end corvane: the message on standard error and status 1.

#include <exception>
#include <iostream>
#include <string>

#include "global.hpp"
#include "http.hpp"
#include "operations/get.hpp"
#include "types/modunion.hpp"

int main(int argc, char** argv) {
  using namespace corvane;
  if (argc != 6 && argc != 7) {
    std::cerr << "usage: get_mods_probe API_BASE DOWNLOAD_BASE CA_FILE DATA_DIR MODID [CLIENT_LIBRARY]\n";
    return 2;
  }
  http::settings().api_base = argv[1];
  http::settings().download_base = argv[2];
  http::settings().ca_locations = {argv[3]};
  if (argc == 7) http::settings().client_library = argv[6];
  std::string base = argv[4];
  try {
    operations::get_op_mods(base, global::join(base, ".store"), {}, {modunion::to_mod_union(argv[5])}, true, 10);
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
  return 0;
}
