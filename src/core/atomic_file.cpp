#include "core/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

namespace quorvane {
namespace {

[[noreturn]] void fail(int error, const std::filesystem::path& path) {
  throw std::system_error(error, std::generic_category(), "cannot write " + path.string());
}

}  // namespace

void write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  write_file_atomically(path, std::vector<ContentPiece>{ContentPiece{content}});
}

namespace {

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
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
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

}  // namespace

void write_file_atomically(const std::filesystem::path& path,
                           const std::vector<ContentPiece>& pieces) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  std::string tmpl = (dir / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) fail(errno, path);
  const auto give_up = [&](int e) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    fail(e, path);
  };
  // Consecutive texts go out together; a range of another file is copied in its place.
  std::vector<iovec> iov;
  for (const ContentPiece& piece : pieces) {
    if (piece.fd < 0) {
      if (!piece.text.empty())
        iov.push_back({const_cast<char*>(piece.text.data()), piece.text.size()});
      continue;
    }
    if (const int e = write_texts(fd, iov)) give_up(e);
    if (const int e = copy_range(fd, piece.fd, piece.offset, piece.length)) give_up(e);
  }
  if (const int e = write_texts(fd, iov)) give_up(e);
  // A page is read by other users' browsers too: the usual permissions of a new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(tmpl.c_str());
    fail(e, path);
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmpl.c_str());
    fail(e, path);
  }
}

}  // namespace quorvane
