#include "core/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <system_error>

namespace quorvane {
namespace {

[[noreturn]] void fail(int error, const std::filesystem::path& path) {
  throw std::system_error(error, std::generic_category(), "cannot write " + path.string());
}

// ---------------------------------------------------------------------------------------------
// Staging files that carry a name, removed by a signal that ends the process. The handler may
// only use async-signal-safe calls, so the names sit in fixed slots.

struct NamedStage {
  std::atomic<bool> used{false};
  char path[PATH_MAX];
};
constexpr int kStages = 16;
NamedStage g_stages[kStages];

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void remove_stages_and_end(int sig) {
  for (NamedStage& s : g_stages)
    if (s.used.load(std::memory_order_acquire)) ::unlink(s.path);
  // The handler was reset to the default action on entry: the signal, raised again, ends the
  // process as it would have without us once the handler returns.
  ::raise(sig);
}

void install_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const int sig : kEndingSignals) {
      struct sigaction old {};
      if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL ||
          (old.sa_flags & SA_SIGINFO) != 0)
        continue;  // the program handles this signal itself
      struct sigaction sa {};
      sa.sa_handler = remove_stages_and_end;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = static_cast<int>(SA_RESETHAND);
      ::sigaction(sig, &sa, nullptr);
    }
  });
}

// Registers a named staging file for removal by an ending signal, for the guard's lifetime.
// It is registered before the name is created and released after the name is gone, so the
// name never exists unregistered. Should every slot be taken, by as many concurrent writes,
// the file goes unregistered.
class StageGuard {
 public:
  explicit StageGuard(const std::string& path) {
    install_handlers();
    if (path.size() >= PATH_MAX) return;
    const std::lock_guard<std::mutex> lock(slots_mutex());
    for (NamedStage& s : g_stages) {
      if (s.used.load(std::memory_order_relaxed)) continue;
      // The name is complete before the slot is marked: the handler reads marked slots only.
      std::memcpy(s.path, path.c_str(), path.size() + 1);
      s.used.store(true, std::memory_order_release);
      slot_ = &s;
      return;
    }
  }
  ~StageGuard() {
    if (slot_) slot_->used.store(false, std::memory_order_release);
  }
  StageGuard(const StageGuard&) = delete;
  StageGuard& operator=(const StageGuard&) = delete;

 private:
  static std::mutex& slots_mutex() {
    static std::mutex m;
    return m;
  }
  NamedStage* slot_ = nullptr;
};

// ---------------------------------------------------------------------------------------------

// Writes the pieces of text with writev, up to IOV_MAX a call; a short write goes on where it
// stopped. Returns 0 or the error.
int write_texts(int fd, std::vector<iovec>& iov) {
  std::size_t first = 0;
  while (first < iov.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(iov.size() - first, IOV_MAX));
    const ssize_t n = ::writev(fd, iov.data() + first, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    auto done = static_cast<std::size_t>(n);
    while (first < iov.size() && done >= iov[first].iov_len) done -= iov[first++].iov_len;
    if (done > 0) {
      iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + done;
      iov[first].iov_len -= done;
    }
  }
  iov.clear();
  return 0;
}

// Copies length bytes of in from offset to the end of out, inside the kernel where it can.
// Returns 0 or the error.
int copy_range(int out, int in, std::uint64_t offset, std::uint64_t length) {
  auto from = static_cast<off_t>(offset);
  bool in_kernel = true;
  std::vector<char> buf;
  while (length > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, 1u << 30));
    ssize_t n = -1;
    if (in_kernel) {
      n = ::copy_file_range(in, &from, out, nullptr, want, 0);
      // Some file systems refuse the copy with an error, some (network and user-space ones)
      // by copying nothing; the plain reads then decide whether the range is really short.
      if ((n < 0 &&
           (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) ||
          n == 0) {
        in_kernel = false;
        continue;
      }
    } else {
      if (buf.empty()) buf.resize(1u << 20);
      n = ::pread(in, buf.data(), std::min(want, buf.size()), from);
      if (n > 0) {
        std::vector<iovec> iov{{buf.data(), static_cast<std::size_t>(n)}};
        if (const int e = write_texts(out, iov)) return e;
        from += n;
      }
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;  // the piece's file is shorter than its range
    length -= static_cast<std::uint64_t>(n);
  }
  return 0;
}

// Writes every piece; false with errno set when that fails. Consecutive texts go out
// together; a range of another file is copied in its place.
bool write_all(int fd, const std::vector<ContentPiece>& pieces) {
  std::vector<iovec> iov;
  for (const ContentPiece& piece : pieces) {
    if (piece.fd < 0) {
      if (!piece.text.empty())
        iov.push_back({const_cast<char*>(piece.text.data()), piece.text.size()});
      continue;
    }
    int e = write_texts(fd, iov);
    if (e == 0) e = copy_range(fd, piece.fd, piece.offset, piece.length);
    if (e != 0) {
      errno = e;
      return false;
    }
  }
  if (const int e = write_texts(fd, iov)) {
    errno = e;
    return false;
  }
  return true;
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
  std::filesystem::path dir = path.parent_path();
  return dir.empty() ? std::filesystem::path(".") : dir;
}

// A name for a staging file beside the target that is not in use at this moment.
std::string staging_name(const std::filesystem::path& path) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string suffix(6, 'x');
  for (char& c : suffix) c = kChars[random() % (sizeof kChars - 1)];
  // The staging name must fit where the target's name fits: a long name is shortened.
  std::string base = path.filename().string();
  constexpr std::size_t kNameMax = NAME_MAX;
  constexpr std::size_t kAdded = 1 + 5 + 6;  // ".", ".tmp-" and the suffix
  if (base.size() > kNameMax - kAdded) base.resize(kNameMax - kAdded);
  return (folder_of(path) / ("." + base + ".tmp-" + suffix)).string();
}

// The content in a named staging file, renamed into place.
void write_named(const std::filesystem::path& path, const std::vector<ContentPiece>& content) {
  for (int attempt = 0;; ++attempt) {
    const std::string name = staging_name(path);
    const StageGuard guard(name);
    // A page is read by other users' browsers too: the usual permissions of a new file.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 100) continue;
      fail(errno, path);
    }
    const bool written = write_all(fd, content);
    const int write_error = errno;
    const int closed = ::close(fd);
    const int close_error = errno;
    if (!written || closed != 0 || ::rename(name.c_str(), path.c_str()) != 0) {
      const int e = !written ? write_error : closed != 0 ? close_error : errno;
      ::unlink(name.c_str());
      fail(e, path);
    }
    return;
  }
}

}  // namespace

void write_file_atomically(const std::filesystem::path& path, std::string_view content,
                           StagingFile staging) {
  write_file_atomically(path, std::vector<ContentPiece>{ContentPiece{content}}, staging);
}

void write_file_atomically(const std::filesystem::path& path,
                           const std::vector<ContentPiece>& content, StagingFile staging) {
  if (staging == StagingFile::named) {
    write_named(path, content);
    return;
  }
  const std::filesystem::path dir = folder_of(path);
  // Permissions of a new file: 0666 less the umask, applied by the kernel.
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    // No unnamed files on this file system or kernel.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
      write_named(path, content);
      return;
    }
    fail(errno, path);
  }
  if (!write_all(fd, content)) {
    const int e = errno;
    ::close(fd);  // the unnamed file goes with its last descriptor
    fail(e, path);
  }
  // The finished file gets a name only now, for the moment it takes to rename it into place.
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0;; ++attempt) {
    const std::string name = staging_name(path);
    const StageGuard guard(name);
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      const int e = errno;
      if (e == EEXIST && attempt < 100) continue;
      ::close(fd);
      // Without /proc the unnamed file cannot be given a name: stage it again, named.
      if (e == ENOENT || e == EPERM || e == EXDEV || e == EOPNOTSUPP) {
        write_named(path, content);
        return;
      }
      fail(e, path);
    }
    const int closed = ::close(fd);
    const int close_error = errno;
    if (closed != 0 || ::rename(name.c_str(), path.c_str()) != 0) {
      const int e = closed != 0 ? close_error : errno;
      ::unlink(name.c_str());
      fail(e, path);
    }
    return;
  }
}

}  // namespace quorvane
