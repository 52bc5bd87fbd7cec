#pragma once
// Runs of the built binary with a chosen environment.

#include <string>
#include <vector>

#include "support/support.hpp"

namespace corvane::testing {

// Runs the built corvane with the arguments, empty standard input and exactly the
// environment variables given (NAME=VALUE) plus PATH; a variable left out is unset.
RunResult run_corvane_env(const std::vector<std::string>& args, const std::vector<std::string>& env);

}  // namespace corvane::testing
