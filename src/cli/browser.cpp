/*
 * Turns a path into a percent-encoded file URI and starts xdg-open on it as a detached child
 * process. open_in_browser calls file_uri first, then builds the spawn settings, spawns the child
 * and frees the settings.
 */
#include "cli/browser.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

extern char** environ;

namespace quorvane::cli {

std::string file_uri(const std::filesystem::path& path) {
  std::error_code ec;
  // Resolves the path against the working directory and its symbolic links; if that fails, the
  // plain absolute form is used unresolved.
  std::filesystem::path absolute = std::filesystem::weakly_canonical(path, ec);
  if (ec) absolute = std::filesystem::absolute(path, ec);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char ch : absolute.native()) {
    const auto c = static_cast<unsigned char>(ch);
    // Every other byte, including each byte of a multi-byte UTF-8 name, becomes %XY in upper-case
    // hex: a space (0x20) gives "%20", c >> 4 being 2 and c & 15 being 0.
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

void open_in_browser(const std::filesystem::path& page) {
  const std::string uri = file_uri(page);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  // A setup failure returns quietly, destroying only what was already initialised.
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return;
  }
  // The child reads nothing and writes nowhere, so nothing it prints mixes into this program's
  // output.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Its own session, so the browser outlives this program and ignores its terminal; and the
  // default action for SIGPIPE, which this program ignores for itself.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &pipe_signal);
  posix_spawnattr_setflags(&attr, static_cast<short>(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF));
  std::string program = "xdg-open";
  std::vector<char*> argv = {program.data(), const_cast<char*>(uri.c_str()), nullptr};
  pid_t pid = 0;
  std::fflush(nullptr);
  posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
}

}  // namespace quorvane::cli
