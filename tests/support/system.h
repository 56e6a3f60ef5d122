// What some tests need of the system that only POSIX systems have: named pipes, permissions
// that keep the owner out, signals between processes, links. On Windows such a test (or the
// part of it that needs one) is skipped with the reason; everywhere else it runs.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/platform.h"

namespace quorvane::testing {

inline constexpr bool kPosix = !platform::kWindows;

inline constexpr const char* kNoNamedPipes =
    "Windows has no named pipes among a folder's files (its pipes live in their own namespace)";
inline constexpr const char* kNoOwnerLockout =
    "Windows permissions cannot be taken from a file's owner with the portable permission calls";
inline constexpr const char* kNoLinks =
    "no link can be made here: MinGW's std::filesystem has no symbolic-link call, Wine reports "
    "CreateSymbolicLinkW done without making a link and refuses junctions, and Windows itself "
    "lets only administrators or Developer Mode make symbolic links";

// Creates a named pipe; false when that fails or the system has none (Windows).
inline bool make_fifo(const std::filesystem::path& path) {
#if defined(_WIN32)
  (void)path;
  return false;
#else
  return ::mkfifo(path.c_str(), 0600) == 0;
#endif
}

// Whether the tests run with the rights that read every file (root on POSIX systems).
inline bool reads_every_file() {
#if defined(_WIN32)
  return true;
#else
  return ::geteuid() == 0;
#endif
}

// Sets an environment variable of this process; an empty value on Windows removes it there
// (the C library cannot hold an empty one), which the callers' cases treat alike.
inline void set_env(const char* name, const std::string& value) {
#if defined(_WIN32)
  ::_putenv_s(name, value.c_str());
#else
  ::setenv(name, value.c_str(), 1);
#endif
}

inline void unset_env(const char* name) {
#if defined(_WIN32)
  ::_putenv_s(name, "");
#else
  ::unsetenv(name);
#endif
}

}  // namespace quorvane::testing

// Skips the rest of a test on Windows, telling why.
#define QUORVANE_POSIX_ONLY(reason)                             \
  do {                                                          \
    if (!::quorvane::testing::kPosix) GTEST_SKIP() << (reason); \
  } while (false)
