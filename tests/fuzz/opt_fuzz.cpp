// The command line on any words (the input split at NUL bytes): command_interface never
// crashes and throws nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "opt.hpp"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quieted = (fuzz::quiet(), true);
  (void)quieted;
  const std::string input = fuzz::bytes(data, size);
  std::vector<std::string> words;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = input.find('\0', start);
    words.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  opt::CommandLine line = opt::command_interface(words);
  // The list options' values are split as the operations split them.
  for (const std::string* value : {&line.opts.mod, &line.opts.profile, &line.opts.file}) opt::split_list(*value);
  return 0;
}
