// The header format's reader on any bytes: events until the end of input, and the document
// loaded from them written and loaded again is the same document.

#include <cstddef>
#include <cstdint>

#include "cfg.hpp"
#include "fuzz_support.hpp"

using namespace corvane;

namespace {

std::string describe(const cfg::Document& doc) {
  std::string text;
  for (const cfg::Section& section : doc.sections) {
    text += "[" + section.name + "]\n";
    for (const cfg::Entry& entry : section.entries) text += "  <" + entry.key + "> = <" + entry.value + ">\n";
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::bytes(data, size);

  // Reading goes on after an error; it must still come to the end. Editing a header cuts
  // entries out by the events' byte ranges, so those must lie in the input, in order.
  cfg::Reader events(input, "fuzz");
  std::size_t last_end = 0;
  for (cfg::CfgEvent event = events.next(); event.kind != cfg::EventKind::cfgEof; event = events.next()) {
    if (event.begin > event.end || event.end > input.size() || event.begin < last_end)
      fuzz::fail("each event's bytes lie in the input, after the previous event's",
                 "[" + std::to_string(event.begin) + ", " + std::to_string(event.end) + ") after " +
                     std::to_string(last_end) + " of " + std::to_string(input.size()));
    last_end = event.end;
  }

  // Whatever was loaded before an error stopped the loading must survive a round trip too.
  cfg::Reader reader(input, "fuzz");
  const cfg::Loaded first = cfg::load(reader);
  const std::string text = cfg::written(first.doc);
  cfg::Reader again(text, "fuzz");
  const cfg::Loaded second = cfg::load(again);
  if (second.error) fuzz::fail("the written form loads without error", text);
  if (!(second.doc == first.doc))
    fuzz::fail("the written form loads as the same document",
               "loaded:\n" + describe(first.doc) + "written:\n" + text + "\nloaded again:\n" + describe(second.doc));
  return 0;
}
