/*
 * Creates a temporary file in a folder, unnamed where possible and otherwise named and unlinked at
 * once, and lets threads write and read byte ranges in it by offset; closing the descriptor frees
 * its storage.
 */
#include "core/spill_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quorvane {

SpillFile::SpillFile(const std::filesystem::path& dir) {
#if defined(O_TMPFILE)
  fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
  // Reached when no unnamed file was opened; mkostemp replaces XXXXXX in tmpl with a unique
  // suffix, so tmpl then names the file to unlink.
  if (fd_ < 0) {
    // Where the file system has no unnamed files: a named one, removed at once.
    std::string tmpl = (dir / ".quorvane-spill-XXXXXX").string();
    fd_ = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd_ < 0)
      throw std::system_error(errno, std::generic_category(),
                              "cannot create a file in " + dir.string());
    if (::unlink(tmpl.c_str()) != 0) {
      // A spill file that would stay behind in the log folder is not used.
      const int e = errno;
      ::close(fd_);
      throw std::system_error(e, std::generic_category(), "cannot remove " + tmpl);
    }
  }
}

SpillFile::~SpillFile() {
  ::close(fd_);
}

std::uint64_t SpillFile::append(std::string_view bytes) {
  // Reserves the range before writing, so concurrent appends get disjoint ranges: with end at 100,
  // a 20-byte append writes at 100 and leaves end at 120. pwrite uses no shared file position.
  const std::uint64_t offset = end_.fetch_add(bytes.size());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "cannot write a spill file");
    }
    done += static_cast<std::size_t>(n);
  }
  return offset;
}

std::string SpillFile::read(std::uint64_t offset, std::uint64_t length) const {
  std::string out(static_cast<std::size_t>(length), '\0');
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n =
        ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte read means the file ended before length bytes, reported as EIO.
    if (n <= 0)
      throw std::system_error(n < 0 ? errno : EIO, std::generic_category(),
                              "cannot read a spill file");
    done += static_cast<std::size_t>(n);
  }
  return out;
}

}  // namespace quorvane
