#pragma once
// Usage texts.

#include <string>

#include "opt.hpp"

namespace corvane::help {

// The usage text of an operation, without the final line feed.
std::string usage(opt::Operation operation);
// Prints the usage text and a line feed on standard output.
void help(opt::Operation operation);
// Prints the first lines of the usage text (usage lines and description), each with a line feed.
void usage_head(opt::Operation operation);

}  // namespace corvane::help
