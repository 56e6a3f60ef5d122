// Shared by the fuzz targets: a private folder for the parsers that read files from a log
// directory, and a check that aborts with a message, so the fuzzer records the input.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"

namespace quorvane::fuzz {

// Ends the run as a crash when a property does not hold.
inline void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

// A folder of this process, removed at exit; in memory where the system offers it.
inline const std::filesystem::path& work_dir() {
  static const std::filesystem::path dir = [] {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string tmpl = std::string(base) + "/quorvane-fuzz-XXXXXX";
    if (!::mkdtemp(tmpl.data())) std::abort();
    static const std::filesystem::path made = tmpl;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(made, ec);
    });
    return made;
  }();
  return dir;
}

// Writes bytes as the named file of the work folder; returns the folder.
inline const std::filesystem::path& write_input(const char* name, std::string_view bytes) {
  const std::filesystem::path& dir = work_dir();
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return dir;
}

// Lines as every reader here counts them: LF, CR LF and a lone CR end a line, and a last line
// without line end counts.
inline std::int64_t count_lines(std::string_view s) {
  std::int64_t n = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t end = s.find_first_of("\r\n", i);
    ++n;
    if (end == std::string_view::npos) break;
    i = end + (s[end] == '\r' && end + 1 < s.size() && s[end + 1] == '\n' ? 2 : 1);
  }
  return n;
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Ends the run as a crash when a text a parser kept is not valid UTF-8; field names it.
inline void kept_text(const std::optional<std::string>& s, const char* field) {
  if (s && !is_valid_utf8(*s)) {
    std::fprintf(stderr, "%s is not UTF-8\n", field);
    require(false, "a kept text is not UTF-8");
  }
}

// The input of a reader's target: the first byte picks the block size, so that line ends and
// characters fall on every block boundary, the second the longest line, the rest is the file.
struct ReaderInput {
  std::size_t block = 0;
  std::size_t max_line = 0;
  std::string_view file;
};
inline std::optional<ReaderInput> reader_input(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return std::nullopt;
  return ReaderInput{1 + data[0] % 64u, 1 + std::size_t{data[1]}, as_text(data + 2, size - 2)};
}

}  // namespace quorvane::fuzz
