// The platform layer on POSIX systems (Linux): file descriptors, unnamed staging files given a
// name with linkat, signals, sched_getaffinity, xdg-open.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/atomic_file.h"
#include "core/input_file.h"
#include "core/platform.h"
#include "core/spill_file.h"
#include "core/staging_names.h"

extern char** environ;

namespace quorvane {

namespace {

// A write beyond the process's file-size limit (ulimit -f) raises SIGXFSZ, whose default
// action ends the process at once: no message, and a named staging file left behind. Ignored,
// the write fails with EFBIG instead, which the writer reports and cleans up after like any
// other failure. Set once for the whole process, by whatever writes files or standard output
// first; a program that handles the signal itself keeps its handler. The browser is started
// with the default action back.
void ignore_file_size_signal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction old {};
    if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL &&
        (old.sa_flags & SA_SIGINFO) == 0)
      ::signal(SIGXFSZ, SIG_IGN);
  });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Paths, cores, time, arguments

namespace platform {

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

std::string utf8_of(const std::filesystem::path& path) {
  return path.native();
}

std::int64_t entry_size(const std::filesystem::path& path, std::error_code& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error.assign(errno, std::generic_category());
    return -1;
  }
  error.clear();
  return static_cast<std::int64_t>(st.st_size);
}

std::filesystem::path resolved_path(const std::filesystem::path& path, std::error_code& error) {
  return std::filesystem::canonical(path, error);
}

bool path_fits(const std::filesystem::path& path) {
  return path.native().size() < PATH_MAX;
}

bool is_link(const std::filesystem::directory_entry& entry) {
  std::error_code ec;
  return entry.is_symlink(ec);
}

char* allocate_large_buffer(std::size_t bytes) {
  constexpr std::size_t kLargePage = std::size_t{2} << 20;
  if (bytes < kLargePage) {
    if (void* p = std::malloc(std::max<std::size_t>(bytes, 1))) return static_cast<char*>(p);
    throw std::bad_alloc();
  }
  void* p = std::aligned_alloc(kLargePage, (bytes + kLargePage - 1) / kLargePage * kLargePage);
  if (!p) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
  // Only the whole large pages: the rest of the buffer (a block's few extra kilobytes) keeps
  // small pages and so costs only what is touched. A refusal leaves small pages: no matter.
  ::madvise(p, bytes / kLargePage * kLargePage, MADV_HUGEPAGE);
#endif
  return static_cast<char*>(p);
}

void free_large_buffer(char* buffer) noexcept {
  std::free(buffer);
}

std::size_t available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n >= 1) return static_cast<std::size_t>(n);
  }
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n >= 1 ? static_cast<std::size_t>(n) : 1;
}

ThreadSlot::ThreadSlot(void (*on_thread_end)(void*)) {
  pthread_key_t key{};
  if (const int e = ::pthread_key_create(&key, on_thread_end))
    throw std::system_error(e, std::generic_category(), "cannot create a thread slot");
  key_ = static_cast<unsigned long>(key);
}

void* ThreadSlot::get() const {
  return ::pthread_getspecific(static_cast<pthread_key_t>(key_));
}

void ThreadSlot::set(void* value) {
  if (const int e = ::pthread_setspecific(static_cast<pthread_key_t>(key_), value))
    throw std::system_error(e, std::generic_category(), "cannot set a thread slot");
}

std::tm local_time(std::time_t moment) {
  std::tm local{};
  localtime_r(&moment, &local);
  return local;
}

std::filesystem::path executable_path() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

void end_process_now(int status) {
  std::fflush(nullptr);
  ::_exit(status);
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

// ---------------------------------------------------------------------------------------------
// Standard output

ConsoleSession::ConsoleSession() : previous_pipe_action_(::signal(SIGPIPE, SIG_IGN)) {
  ignore_file_size_signal();
}

ConsoleSession::~ConsoleSession() {
  ::signal(SIGPIPE, previous_pipe_action_);
}

namespace {

int write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

int write_standard_output(std::string_view bytes) {
  return write_all(STDOUT_FILENO, bytes);
}

int write_standard_error(std::string_view bytes) {
  return write_all(STDERR_FILENO, bytes);
}

void use_parent_console() {}

// ---------------------------------------------------------------------------------------------
// The browser

namespace {

// The "file:" URI of a path: absolute, links resolved, bytes outside the unreserved set and
// "/" percent-encoded.
std::string file_uri(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::weakly_canonical(path, ec);
  if (ec) absolute = std::filesystem::absolute(path, ec);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char ch : absolute.native()) {
    const auto c = static_cast<unsigned char>(ch);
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

}  // namespace

void open_in_browser(const std::filesystem::path& page) {
  const std::string uri = file_uri(page);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return;
  }
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Its own session, so the browser outlives this program and ignores its terminal; and the
  // default actions for SIGPIPE and SIGXFSZ, which this program ignores for itself.
  sigset_t ignored_here;
  sigemptyset(&ignored_here);
  sigaddset(&ignored_here, SIGPIPE);
  sigaddset(&ignored_here, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attr, &ignored_here);
  posix_spawnattr_setflags(&attr, static_cast<short>(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF));
  std::string program = "xdg-open";
  std::vector<char*> argv = {program.data(), const_cast<char*>(uri.c_str()), nullptr};
  pid_t pid = 0;
  std::fflush(nullptr);
  posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
}

}  // namespace platform

// ---------------------------------------------------------------------------------------------
// Input files

InputFile::InputFile(const std::filesystem::path& path, bool allow_folder, FinalLink final_link)
    : path_(path.native()) {
  const int no_follow = final_link == FinalLink::refuse ? O_NOFOLLOW : 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | no_follow);
  if (fd < 0) {
    const int e = errno;
    struct stat link {};
    if (e == ELOOP && no_follow != 0 && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      throw std::system_error(link_at_open_error(), path_);
    throw std::system_error(e, std::generic_category(), path_);
  }
  handle_ = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    throw std::system_error(e, std::generic_category(), path_);
  }
  folder_ = S_ISDIR(st.st_mode);
  if (!S_ISREG(st.st_mode) && !(allow_folder && folder_)) {
    ::close(fd);
    throw std::system_error(not_a_regular_file_error(), path_);
  }
  size_ = st.st_size > 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

InputFile::~InputFile() {
  ::close(static_cast<int>(handle_));
}

std::size_t InputFile::read(void* buffer, std::size_t size) {
  size = within_size(size, position_);
  if (size == 0) return 0;
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) {
      position_ += n;
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), path_);
  }
}

std::size_t InputFile::read_at(void* buffer, std::size_t size, std::uint64_t offset) {
  size = within_size(size, static_cast<std::int64_t>(std::min<std::uint64_t>(offset, INT64_MAX)));
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(static_cast<int>(handle_), static_cast<char*>(buffer) + done,
                              size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), path_);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// ---------------------------------------------------------------------------------------------
// Spill files

SpillFile::SpillFile(const std::filesystem::path& dir) : folder_(dir.native()) {
  ignore_file_size_signal();
  int fd = -1;
#if defined(O_TMPFILE)
  fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
  if (fd < 0) {
    // Where the file system has no unnamed files: a named one, removed at once.
    std::string tmpl = (dir / ".quorvane-spill-XXXXXX").native();
    fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
      throw std::system_error(errno, std::generic_category(),
                              "cannot create a file in " + dir.native());
    if (::unlink(tmpl.c_str()) != 0) {
      // A spill file that would stay behind in the log folder is not used.
      const int e = errno;
      ::close(fd);
      throw std::system_error(e, std::generic_category(), "cannot remove " + tmpl);
    }
  }
  handle_ = fd;
}

SpillFile::~SpillFile() {
  ::close(static_cast<int>(handle_));
}

std::uint64_t SpillFile::append(std::string_view bytes) {
  const std::uint64_t offset = end_.fetch_add(bytes.size());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(static_cast<int>(handle_), bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(),
                              "cannot write a temporary file in " + folder_);
    }
    done += static_cast<std::size_t>(n);
  }
  return offset;
}

std::string SpillFile::read(std::uint64_t offset, std::uint64_t length) const {
  std::string out(static_cast<std::size_t>(length), '\0');
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(static_cast<int>(handle_), out.data() + done, out.size() - done,
                              static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw std::system_error(n < 0 ? errno : EIO, std::generic_category(),
                              "cannot read a temporary file in " + folder_);
    done += static_cast<std::size_t>(n);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Atomic replacement

namespace {

[[noreturn]] void fail(int error, const std::filesystem::path& path) {
  throw std::system_error(error, std::generic_category(), "cannot write " + path.native());
}

// Staging files that carry a name, removed by a signal that ends the process.
StagingNames<char, PATH_MAX> g_stages;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void remove_stages_and_end(int sig) {
  g_stages.remove_all([](const char* name) { ::unlink(name); });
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

// A named staging file registered for removal by an ending signal while the guard lives.
class StageGuard : public StagingNames<char, PATH_MAX>::Guard {
 public:
  explicit StageGuard(const std::string& path) : Guard(with_handlers(), path) {}

 private:
  static StagingNames<char, PATH_MAX>& with_handlers() {
    install_handlers();
    return g_stages;
  }
};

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

// Starts the kernel writing out a file while it is still being written, on a thread of its own
// that trails the writer. Renaming a new file over an existing one makes ext4 start writing the
// new file out before the rename returns (its guard for programs that replace files without
// syncing them); for a page of 150 MB that is 50-70 ms in the middle of the run's serial end.
// Started early, on another core, that work is done by the time of the rename, which then
// finds little left to write. The writes are only started, never waited for, and a failure
// here changes nothing: the file's own writes and close report those.
class TrailingWriteback {
 public:
  explicit TrailingWriteback(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~TrailingWriteback() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  TrailingWriteback(const TrailingWriteback&) = delete;
  TrailingWriteback& operator=(const TrailingWriteback&) = delete;

  // The file now holds its first `end` bytes.
  void written(std::uint64_t end) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      written_ = end;
    }
    wake_.notify_one();
  }

 private:
  void run() {
    std::uint64_t started = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return done_ || written_ > started; });
      if (done_) return;  // what is left goes out with the rename or later
      const std::uint64_t end = written_;
      lock.unlock();
      ::sync_file_range(fd_, static_cast<off_t>(started), static_cast<off_t>(end - started),
                        SYNC_FILE_RANGE_WRITE);
      started = end;
      lock.lock();
    }
  }

  const int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::uint64_t written_ = 0;
  bool done_ = false;
  std::thread thread_;  // last: started once the rest is set up
};

// Content at least this large that replaces a file is written out as it is written.
constexpr std::uint64_t kTrailingWritebackFrom = std::uint64_t{32} << 20;
// The step in which a writer with a trailing writeback copies, so the writeback keeps up.
constexpr std::uint64_t kTrailingStep = std::uint64_t{8} << 20;

// Copies length bytes of in from offset to the end of out, inside the kernel where it can,
// telling the writeback (when there is one) how far out has been written, from out_offset on.
// Returns 0 or the error.
int copy_range(int out, int in, std::uint64_t offset, std::uint64_t length,
               TrailingWriteback* writeback, std::uint64_t out_offset) {
  auto from = static_cast<off_t>(offset);
  bool in_kernel = true;
  std::vector<char> buf;
  const std::uint64_t step = writeback != nullptr ? kTrailingStep : std::uint64_t{1} << 30;
  while (length > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, step));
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
    out_offset += static_cast<std::uint64_t>(n);
    if (writeback != nullptr) writeback->written(out_offset);
  }
  return 0;
}

}  // namespace

// Reaches the descriptor of a spill file for the kernel's copy.
struct SpillFileAccess {
  static int fd(const SpillFile& spill) { return static_cast<int>(spill.handle_); }
};

namespace {

// Writes every piece; false with errno set when that fails. Consecutive texts go out
// together; a range of a spill file is copied in its place. Large content that replaces a
// file is written out as it goes (see TrailingWriteback).
bool write_all(int fd, const std::vector<ContentPiece>& pieces, bool replaces) {
  std::uint64_t total = 0;
  for (const ContentPiece& piece : pieces) total += piece.spill ? piece.length : piece.text.size();
  std::optional<TrailingWriteback> writeback;
  if (replaces && total >= kTrailingWritebackFrom) writeback.emplace(fd);
  TrailingWriteback* const trailing = writeback ? &*writeback : nullptr;
  std::vector<iovec> iov;
  std::uint64_t end = 0;      // bytes written
  std::uint64_t pending = 0;  // of them still in iov
  for (const ContentPiece& piece : pieces) {
    if (!piece.spill) {
      if (!piece.text.empty())
        iov.push_back({const_cast<char*>(piece.text.data()), piece.text.size()});
      pending += piece.text.size();
      // With a writeback trailing, texts go out a step at a time, each step told to it.
      if (trailing != nullptr && pending >= kTrailingStep) {
        if (const int e = write_texts(fd, iov)) {
          errno = e;
          return false;
        }
        trailing->written(end += std::exchange(pending, 0));
      }
      continue;
    }
    int e = write_texts(fd, iov);
    end += std::exchange(pending, 0);
    if (e == 0)
      e = copy_range(fd, SpillFileAccess::fd(*piece.spill), piece.offset, piece.length, trailing,
                     end);
    end += piece.length;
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

// A descriptor closed when it goes out of scope, unless closed before; close() tells whether
// the data reached the file system (some report a failed write only there).
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// A staging file that carries a name, removed when it goes out of scope unless it was renamed
// into place: on every way out of a failed write, an exception included. Declared after the
// guard that registers the name, it is removed before the name is released.
class StagedName {
 public:
  explicit StagedName(const std::string& name) : name_(name) {}
  ~StagedName() {
    if (!placed_) ::unlink(name_.c_str());
  }
  StagedName(const StagedName&) = delete;
  StagedName& operator=(const StagedName&) = delete;
  // Renames the file to path; 0 or the error.
  int place(const std::filesystem::path& path) {
    if (::rename(name_.c_str(), path.c_str()) != 0) return errno;
    placed_ = true;
    return 0;
  }

 private:
  const std::string name_;
  bool placed_ = false;
};

// Closes the finished staging file and renames it into place; throws the failure, the
// staging file then removed.
void close_and_place(Descriptor& fd, StagedName& staged, const std::filesystem::path& path) {
  if (fd.close() != 0) fail(errno, path);
  if (const int e = staged.place(path)) fail(e, path);
}

// Whether path names a regular file now, which a write to it will replace.
bool replaces_a_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The content in a named staging file, renamed into place.
void write_named(const std::filesystem::path& path, const std::vector<ContentPiece>& content,
                 bool replaces) {
  for (int attempt = 0;; ++attempt) {
    const std::string name = staging_path_for(path).native();
    const StageGuard guard(name);
    // A page is read by other users' browsers too: the usual permissions of a new file.
    Descriptor fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
      if (errno == EEXIST && attempt < 100) continue;
      fail(errno, path);
    }
    StagedName staged(name);
    if (!write_all(fd.get(), content, replaces)) fail(errno, path);
    close_and_place(fd, staged, path);
    return;
  }
}

}  // namespace

void write_file_atomically(const std::filesystem::path& path,
                           const std::vector<ContentPiece>& content, StagingFile staging) {
  ignore_file_size_signal();
  const bool replaces = replaces_a_file(path);
  if (staging == StagingFile::named) {
    write_named(path, content, replaces);
    return;
  }
  const std::filesystem::path dir = folder_of(path);
  // Permissions of a new file: 0666 less the umask, applied by the kernel.
  Descriptor fd(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    // No unnamed files on this file system or kernel.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
      write_named(path, content, replaces);
      return;
    }
    fail(errno, path);
  }
  // On failure the unnamed file goes with its last descriptor.
  if (!write_all(fd.get(), content, replaces)) fail(errno, path);
  // The finished file gets a name only now, for the moment it takes to rename it into place.
  const std::string proc = "/proc/self/fd/" + std::to_string(fd.get());
  for (int attempt = 0;; ++attempt) {
    const std::string name = staging_path_for(path).native();
    const StageGuard guard(name);
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      const int e = errno;
      if (e == EEXIST && attempt < 100) continue;
      // Without /proc the unnamed file cannot be given a name: stage it again, named.
      if (e == ENOENT || e == EPERM || e == EXDEV || e == EOPNOTSUPP) {
        fd.close();
        write_named(path, content, replaces);
        return;
      }
      fail(e, path);
    }
    StagedName staged(name);
    close_and_place(fd, staged, path);
    return;
  }
}

}  // namespace quorvane
