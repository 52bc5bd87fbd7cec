#pragma once
// Helpers for the store and profile tests: captured console streams and folder snapshots.

#include <iostream>
#include <sstream>
#include <string>

namespace corvane::testing {

// Feeds standard input and captures standard output and error of in-process calls.
struct Console {
  std::istringstream in;
  std::ostringstream out, err;
  std::streambuf* old_in;
  std::streambuf* old_out;
  std::streambuf* old_err;
  explicit Console(const std::string& input = "")
      : in(input), old_in(std::cin.rdbuf(in.rdbuf())), old_out(std::cout.rdbuf(out.rdbuf())),
        old_err(std::cerr.rdbuf(err.rdbuf())) {}
  ~Console() {
    std::cin.rdbuf(old_in);
    std::cout.rdbuf(old_out);
    std::cerr.rdbuf(old_err);
  }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
};

// Every entry under a folder, sorted, one per line: its relative path, its kind, and a file's
// bytes or a link's target. Two equal snapshots mean nothing in the tree changed.
std::string snapshot(const std::string& root);

// A symbolic link `link` pointing at `target`.
void make_link(const std::string& target, const std::string& link);

}  // namespace corvane::testing
