// The mod info reader on the input written as a .zip file: only the project's own error type
// escapes (memory stays bounded: the run's RSS limit catches any input that does not).

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "fuzz_support.hpp"
#include "global.hpp"
#include "types/modinfo.hpp"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quieted = (fuzz::quiet(), true);
  (void)quieted;
  static const std::string path = fuzz::scratch() + "/mod.zip";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    if (std::optional<ModInfo> info = modinfo::read_modinfo(path, true)) modinfo::to_string(*info);
  } catch (const Error&) {
  }
  return 0;
}
