// Both version parsers on texts taken from the input (split at NUL bytes): each form of a
// parsed version parses back to an equal version, and the order is irreflexive,
// antisymmetric and transitive on the versions found.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "types/version.hpp"

using namespace corvane;

namespace {

// Enough texts for every law to meet many pairs and triples, few enough to stay quick.
constexpr std::size_t max_texts = 16;

std::string shown(const Version& v) { return "<" + version::to_string(v) + ">"; }

void round_trips(const Version& v, std::string_view from) {
  const std::string display = version::to_string(v);
  const std::optional<Version> back = version::extract_version(display);
  if (!back || !(*back == v))
    fuzz::fail("the display form parses back to an equal version",
               "from <" + std::string(from) + ">, display form <" + display + ">");
  const std::string path = version::path_friendly_stringify(v);
  const std::optional<Version> back_path = version::from_path_friendly(path);
  if (!back_path || !(*back_path == v))
    fuzz::fail("the path-friendly form parses back to an equal version",
               "from <" + std::string(from) + ">, path-friendly form <" + path + ">");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::bytes(data, size);
  std::vector<Version> found;
  std::size_t start = 0;
  for (std::size_t texts = 0; texts < max_texts && start <= input.size(); ++texts) {
    std::size_t end = input.find('\0', start);
    if (end == std::string::npos) end = input.size();
    const std::string_view text = std::string_view(input).substr(start, end - start);
    for (const std::optional<Version>& v : {version::extract_version(text), version::from_path_friendly(text)}) {
      if (!v) continue;
      round_trips(*v, text);
      found.push_back(*v);
    }
    start = end + 1;
  }

  for (const Version& a : found) {
    if (a < a) fuzz::fail("the order is irreflexive", shown(a));
    for (const Version& b : found) {
      if (!(a < b)) continue;
      if (b < a) fuzz::fail("the order is antisymmetric", shown(a) + " " + shown(b));
      for (const Version& c : found)
        if (b < c && !(a < c)) fuzz::fail("the order is transitive", shown(a) + " " + shown(b) + " " + shown(c));
    }
  }
  return 0;
}
