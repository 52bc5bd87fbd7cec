/*
 * Turns a directory tree into one sorted text, so that two states of it can be compared as plain
 * strings.
 */
#include "support/store_support.hpp"

#include <filesystem>
#include <set>
#include <stdexcept>

#include "support/support.hpp"

namespace fs = std::filesystem;

namespace corvane::testing {

std::string snapshot(const std::string& root) {
  // The iterator gives no fixed order; the set sorts the lines.
  std::set<std::string> lines;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // Lexical, so a link is shown under its own name, not through its target.
    std::string rel = it->path().lexically_relative(root).string();
    // Does not follow links, so a dangling link or a link to a folder is still listed as a link.
    fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status))
      lines.insert(rel + " -> " + fs::read_symlink(it->path()).string());
    else if (fs::is_directory(status))
      lines.insert(rel + "/");
    else
      lines.insert(rel + " = " + read_file(it->path().string()));
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

void make_link(const std::string& target, const std::string& link) {
  fs::create_symlink(target, link);
}

}  // namespace corvane::testing
