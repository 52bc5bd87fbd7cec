// Fixture maker for bench/add: COUNT mod archives DIR/modN.zip (mod id modN, version 1.0.0),
// each holding its modinfo.json and BYTES filler bytes stored uncompressed, as a mod's assets.
//   make_mods DIR COUNT BYTES

#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_mods DIR COUNT BYTES\n");
    return 2;
  }
  const std::string dir = argv[1];
  const long count = std::atol(argv[2]);
  const std::size_t bytes = static_cast<std::size_t>(std::atol(argv[3]));
  std::string filler(bytes, '\0');
  for (long n = 0; n < count; ++n) {
    const std::string id = "mod" + std::to_string(n);
    const std::string info = "{\"modid\": \"" + id + "\", \"name\": \"" + id + "\", \"version\": \"1.0.0\"}";
    for (std::size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<char>((i * 2654435761u + n) >> 11);
    int error = 0;
    zip_t* archive = zip_open((dir + "/" + id + ".zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return 1;
    zip_source_t* a = zip_source_buffer(archive, info.data(), info.size(), 0);
    zip_source_t* b = zip_source_buffer(archive, filler.data(), filler.size(), 0);
    if (!a || zip_file_add(archive, "modinfo.json", a, ZIP_FL_ENC_UTF_8) < 0) return 1;
    zip_int64_t assets = b ? zip_file_add(archive, "assets/data.bin", b, ZIP_FL_ENC_UTF_8) : -1;
    if (assets < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(assets), ZIP_CM_STORE, 0) < 0)
      return 1;
    if (zip_close(archive) < 0) return 1;
  }
  return 0;
}
