#include "core/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace quorvane {
namespace {

class InputFileCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "input file"; }
  std::string message(int) const override { return "not a regular file"; }
};

}  // namespace

std::error_code not_a_regular_file_error() {
  static const InputFileCategory category;
  return {1, category};
}

InputFile::InputFile(const std::filesystem::path& path, bool allow_folder) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), path.string());
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    const int e = errno;
    ::close(fd_);
    throw std::system_error(e, std::generic_category(), path.string());
  }
  if (!S_ISREG(st.st_mode) && !(allow_folder && S_ISDIR(st.st_mode))) {
    ::close(fd_);
    throw std::system_error(not_a_regular_file_error(), path.string());
  }
  size_ = st.st_size > 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

InputFile::~InputFile() { ::close(fd_); }

}  // namespace quorvane
