#pragma once
// Helpers shared by the fuzz targets: a scratch folder, quiet console streams, law failures.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

namespace corvane::fuzz {

// The bytes of one input as text.
inline std::string bytes(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// A private folder for this process, in memory where the system has such a place, removed at exit.
inline const std::string& scratch() {
  // Never destroyed, so that the clean-up at exit can still read it.
  static const std::string* dir = [] {
    std::string base = "/dev/shm";
    if (::access(base.c_str(), W_OK) != 0) {
      const char* tmp = std::getenv("TMPDIR");
      base = tmp && *tmp ? tmp : "/tmp";
    }
    std::string pattern = base + "/corvane-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    return new std::string(pattern);
  }();
  static const bool cleaned = [] {
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(*dir, ec);
    });
    return true;
  }();
  (void)cleaned;
  return *dir;
}

// Warnings and printed syntax errors would drown libFuzzer's own lines, which go to the
// standard error file directly and so stay.
inline void quiet() {
  std::cout.rdbuf(nullptr);
  std::cerr.rdbuf(nullptr);
}

// A broken law is a finding like a crash: libFuzzer keeps the input that broke it.
[[noreturn]] inline void fail(std::string_view law, std::string_view detail) {
  std::fprintf(stderr, "law broken: %.*s\n%.*s\n", static_cast<int>(law.size()), law.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace corvane::fuzz
