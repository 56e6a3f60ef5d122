#include "core/atomic_file.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <random>
#include <string>

#include "core/platform.h"

namespace quorvane {

std::filesystem::path folder_of(const std::filesystem::path& path) {
  std::filesystem::path dir = path.parent_path();
  return dir.empty() ? std::filesystem::path(".") : dir;
}

std::filesystem::path staging_path_for(const std::filesystem::path& path) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string suffix(6, 'x');
  for (char& c : suffix) c = kChars[random() % (sizeof kChars - 1)];
  // The staging name must fit where the target's name fits (255 bytes, or 255 UTF-16 units on
  // Windows, which a UTF-8 text of 255 bytes never exceeds): a long name is shortened, before
  // a character rather than inside one.
  std::string base = platform::utf8_of(path.filename());
  constexpr std::size_t kNameMax = 255;
  constexpr std::size_t kAdded = 1 + 5 + 6;  // ".", ".tmp-" and the suffix
  if (base.size() > kNameMax - kAdded) {
    std::size_t cut = kNameMax - kAdded;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
  }
  std::filesystem::path staged =
      folder_of(path) / platform::path_from_utf8("." + base + ".tmp-" + suffix);
  // Beside a target whose path comes near the system's limit, the staging name, longer than
  // the target's, would pass it: a short name in the same folder then.
  if (!platform::path_fits(staged))
    staged = folder_of(path) / platform::path_from_utf8(".tmp-" + suffix);
  return staged;
}

ReplacedFile::ReplacedFile([[maybe_unused]] const std::filesystem::path& path) {
#if !defined(_WIN32)
  // Without blocking on a pipe, and without following a link: replacing a link frees nothing.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  handle_ = fd;
#endif
}

void ReplacedFile::release() noexcept {
#if !defined(_WIN32)
  if (handle_ >= 0) ::close(handle_);
#endif
  handle_ = -1;
}

void write_file_atomically(const std::filesystem::path& path, std::string_view content,
                           StagingFile staging) {
  write_file_atomically(path, std::vector<ContentPiece>{ContentPiece{content}}, staging);
}

}  // namespace quorvane
