#include "support/support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "global.hpp"

namespace fs = std::filesystem;

namespace corvane::testing {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "corvane-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path = tmpl;
}

TempDir::~TempDir() {
  if (::testing::Test::HasFailure()) {
    std::fprintf(stderr, "kept temporary folder %s\n", path.c_str());
    return;
  }
  std::error_code ec;
  fs::remove_all(path, ec);
}

void write_file(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << contents;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

void write_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("cannot create zip " + path);
  for (const auto& [name, bytes] : entries) {
    if (!name.empty() && name.back() == '/') {
      if (zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8) < 0) throw std::runtime_error("zip_dir_add");
      continue;
    }
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, nullptr);
    if (!bytes.empty()) {
      zip_source_free(source);
      // libzip copies nothing here, so hand it a buffer it frees itself.
      void* copy = std::malloc(bytes.size());
      std::memcpy(copy, bytes.data(), bytes.size());
      source = zip_source_buffer(archive, copy, bytes.size(), 1);
    }
    if (!source) throw std::runtime_error("zip_source_buffer");
    zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(source);
      throw std::runtime_error("zip_file_add " + name);
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
  }
  if (zip_close(archive) < 0) throw std::runtime_error("zip_close " + path);
}

namespace {

// Raw deflate of the bytes as blocks that end on a byte boundary and hold no reference to
// anything before them, so that such pieces can be strung together; the last piece is final.
std::string deflate_piece(const std::string& bytes, bool final) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, final ? Z_FINISH : Z_SYNC_FLUSH);
  if (rc != (final ? Z_STREAM_END : Z_OK) || z.avail_in != 0) throw std::runtime_error("deflate");
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}

}  // namespace

void write_inflating_zip(const std::string& path, const std::string& name, const std::string& head, char fill,
                         std::size_t mebibytes, const std::string& tail, std::optional<std::uint32_t> declared) {
  const std::size_t mib = 1 << 20;
  const std::string chunk(mib, fill);
  const std::string head_piece = head.empty() ? "" : deflate_piece(head, false);
  const std::string chunk_piece = deflate_piece(chunk, false);
  const std::string tail_piece = deflate_piece(tail, true);
  const std::uint64_t compressed = head_piece.size() + mebibytes * chunk_piece.size() + tail_piece.size();
  const std::uint64_t size = head.size() + mebibytes * mib + tail.size();
  if (compressed > 0xffffffffu || size > 0xffffffffu) throw std::runtime_error("too large for a plain zip");

  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(head.data()), static_cast<uInt>(head.size()));
  const uLong chunk_crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
  for (std::size_t i = 0; i < mebibytes; ++i) crc = crc32_combine(crc, chunk_crc, static_cast<z_off_t>(mib));
  crc = crc32(crc, reinterpret_cast<const Bytef*>(tail.data()), static_cast<uInt>(tail.size()));

  // The fields that the local header and the central directory share, from "version needed".
  std::string common;
  put16(common, 20);      // version needed: deflate
  put16(common, 0);       // flags
  put16(common, 8);       // method: deflate
  put16(common, 0);       // time
  put16(common, 0x21);    // date: 1980-01-01
  put32(common, static_cast<std::uint32_t>(crc));
  put32(common, static_cast<std::uint32_t>(compressed));
  put32(common, declared.value_or(static_cast<std::uint32_t>(size)));
  put16(common, static_cast<std::uint32_t>(name.size()));
  put16(common, 0);  // extra field length

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  std::string local;
  put32(local, 0x04034b50);
  local += common + name;
  out << local << head_piece;
  for (std::size_t i = 0; i < mebibytes; ++i) out << chunk_piece;
  out << tail_piece;

  std::string central;
  put32(central, 0x02014b50);
  put16(central, 20);  // made by
  central += common;
  put16(central, 0);  // comment length
  put16(central, 0);  // disk
  put16(central, 0);  // internal attributes
  put32(central, 0);  // external attributes
  put32(central, 0);  // offset of the local header
  central += name;
  std::string end;
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  put16(end, 1);
  put16(end, 1);
  put32(end, static_cast<std::uint32_t>(central.size()));
  put32(end, static_cast<std::uint32_t>(local.size() + compressed));
  put16(end, 0);
  out << central << end;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

void write_mod_zip(const std::string& path, const std::string& json) { write_zip(path, {{"modinfo.json", json}}); }

std::string modinfo_json(const std::string& modid, const std::string& version) {
  return "{\"modid\": \"" + modid + "\", \"version\": \"" + version + "\"}";
}

std::string error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

void make_link(const std::string& target, const std::string& link) { fs::create_symlink(target, link); }

std::string link_target(const std::string& path) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return "";
  return fs::read_symlink(path, ec).string();
}

std::vector<std::string> tree(const std::string& root) {
  std::vector<std::string> lines;
  if (!exists(root)) return lines;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // Lexically, so that a link is named under its own path, not resolved.
    std::string rel = it->path().lexically_relative(root).string();
    fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status))
      lines.push_back(rel + " -> " + fs::read_symlink(it->path()).string());
    else if (fs::is_directory(status))
      lines.push_back(rel + "/");
    else
      lines.push_back(rel + " = " + read_file(it->path().string()));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

RunResult run_corvane(const std::vector<std::string>& args, const std::string& input, const std::string& home,
                      const std::string& cwd, const std::optional<std::vector<std::string>>& env) {
  return run_program(CORVANE_BINARY, args, input, home, cwd, env);
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                      const std::string& home, const std::string& cwd,
                      const std::optional<std::vector<std::string>>& env) {
  // Files instead of pipes keep this free of dead-locks whatever the binary prints.
  TempDir io;
  const std::string in_path = io / "in", out_path = io / "out", err_path = io / "err";
  write_file(in_path, input);
  const Exec exec(program, args, home, env);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = open(in_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execve(program.c_str(), exec.argv.data(), exec.envp.data());
    _exit(127);
  }
  return wait_run(pid, out_path, err_path);
}

Exec::Exec(const std::string& program, const std::vector<std::string>& args, const std::string& home,
           const std::optional<std::vector<std::string>>& env) {
  env_texts_ = {"PATH=/usr/bin:/bin"};
  // A sanitizer build's settings reach the binary too, whatever environment the test chose.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env_texts_.push_back(std::string(name) + "=" + value);
  }
  if (env) {
    env_texts_.insert(env_texts_.end(), env->begin(), env->end());
  } else if (!home.empty()) {
    env_texts_.push_back("HOME=" + home);
    env_texts_.push_back("XDG_DATA_HOME=" + home);
  }
  argv_texts_ = {program};
  argv_texts_.insert(argv_texts_.end(), args.begin(), args.end());
  for (auto& e : env_texts_) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (auto& a : argv_texts_) argv.push_back(a.data());
  argv.push_back(nullptr);
}

RunResult wait_run(pid_t pid, const std::string& out_path, const std::string& err_path) {
  int wstatus = 0;
  struct rusage usage {};
  while (wait4(pid, &wstatus, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error("wait4 failed");
  }
  RunResult result;
  result.peak_kib = usage.ru_maxrss;
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

namespace {

void set_variable(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
}

}  // namespace

void ScopedEnv::set(const std::string& name, const std::optional<std::string>& value) {
  const char* old = std::getenv(name.c_str());
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  set_variable(name, value);
}

ScopedEnv::~ScopedEnv() {
  // Backwards, so that a variable set twice gets its first value back.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) set_variable(it->first, it->second);
}

Console::Console(const std::string& input)
    : in(input),
      old_in_(std::cin.rdbuf(in.rdbuf())),
      old_out_(std::cout.rdbuf(out.rdbuf())),
      old_err_(std::cerr.rdbuf(err.rdbuf())) {
  std::cin.clear();
}

Console::~Console() {
  std::cin.rdbuf(old_in_);
  std::cout.rdbuf(old_out_);
  std::cerr.rdbuf(old_err_);
  // Reading to the end leaves end-of-file set; the next reader starts clean.
  std::cin.clear();
}

}  // namespace corvane::testing
