// Opening an input file without ever waiting on it, without leaving its folder, and without
// reading past the size it had when it was opened.
//
// A named pipe, socket or device named like a log file may never end, and opening a pipe
// would wait for a writer, so only regular files (and, where the caller lets a read fail
// instead, folders) are opened. A log that is still being written to grows while it is read;
// it is read as far as it reached when it was opened (or as far as the caller announced).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace quorvane {

// The error of a path that is neither a regular file nor an allowed folder; its message is
// "not a regular file".
std::error_code not_a_regular_file_error();

// The error of a folder's entry that is a link to something outside the folder; its message
// is "link leads outside the log folder".
std::error_code outside_folder_error();

// The error of a file whose own name is a link when it is opened without following one; its
// message is "became a link after the folder was listed".
std::error_code link_at_open_error();

// Whether a link at the file's own name is followed when it is opened.
enum class FinalLink {
  // Not followed: the opening fails with link_at_open_error(). Files of a log folder are
  // opened by what path_within gave, which is no link when checked; one found there at the
  // opening was put in place since, and may lead anywhere.
  refuse,
  follow,
};

// The path by which the entry `name` of `folder` is read. An entry that is not a link is read
// where it is. A link is followed to the end of its chain, and what it leads to is read only
// when it lies inside the folder (both with every link resolved): a log folder that holds a
// link to a file elsewhere, such as one of the system's own, must not carry that file into a
// page that is sent on. Otherwise the error is set, to outside_folder_error() or to why the
// link cannot be followed (a dangling link: no such file), and the entry's own path returned.
// The path given ends in no link: opened with FinalLink::refuse, an entry replaced by a link
// after the check is not read.
std::filesystem::path path_within(const std::filesystem::path& folder,
                                  const std::filesystem::path& name, std::error_code& error);

class InputFile {
 public:
  // Throws std::system_error when the file cannot be opened or is not a regular file; a
  // folder passes when allow_folder is set (its first read then fails).
  explicit InputFile(const std::filesystem::path& path, bool allow_folder = false,
                     FinalLink final_link = FinalLink::refuse);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The bytes that reading gives at most: the size when opened, or the limit set since.
  std::int64_t size() const { return size_; }

  // Lowers the end of reading to `bytes` from the start of the file (a limit beyond the size
  // when opened changes nothing): the caller reads as far as it announced.
  void limit_to(std::int64_t bytes);

  // Reads up to size bytes from the current position; 0 at the end of the file, which comes
  // at size() at the latest, however much was appended since, and earlier when the file
  // shrank. Throws std::system_error, named by the file's path, when reading fails.
  std::size_t read(void* buffer, std::size_t size);

  // Reads up to size bytes from offset without moving the current position; fewer only at the
  // end of the file (as for read). Throws std::system_error when reading fails.
  std::size_t read_at(void* buffer, std::size_t size, std::uint64_t offset);

 private:
  // The bytes of a read at offset that lie before the end of reading; a folder's read is
  // left as it is, to fail.
  std::size_t within_size(std::size_t size, std::int64_t offset) const;

  std::intptr_t handle_ = -1;  // a file descriptor, or a Windows handle
  std::int64_t size_ = 0;      // the end of reading
  std::int64_t position_ = 0;  // of read()
  bool folder_ = false;        // a folder let through: reading it fails
  std::string path_;           // for the errors' texts
};

}  // namespace quorvane
