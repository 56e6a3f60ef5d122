#include "core/input_file.h"

#include <algorithm>
#include <string>

#include "core/paths.h"
#include "core/platform.h"

namespace quorvane {
namespace fs = std::filesystem;

namespace {

class InputFileCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "input file"; }
  std::string message(int value) const override {
    switch (value) {
      case 2:
        return "link leads outside the log folder";
      case 3:
        return "became a link after the folder was listed";
      default:
        return "not a regular file";
    }
  }
};

const InputFileCategory& input_file_category() {
  static const InputFileCategory category;
  return category;
}

// Whether a path lies in a folder or is the folder itself, both resolved.
bool lies_within(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the empty last component of a folder written with a separator
    if (p == path.end() || !same_name(platform::utf8_of(*f), platform::utf8_of(*p))) return false;
  }
  return true;
}

}  // namespace

std::error_code not_a_regular_file_error() {
  return {1, input_file_category()};
}

std::error_code outside_folder_error() {
  return {2, input_file_category()};
}

std::error_code link_at_open_error() {
  return {3, input_file_category()};
}

fs::path path_within(const fs::path& folder, const fs::path& name, std::error_code& error) {
  error.clear();
  fs::path entry = folder / name;
  std::error_code kind_error;
  const fs::directory_entry as_entry(entry, kind_error);
  // A missing entry is no link: whoever opens it finds out that it is missing.
  if (kind_error || !platform::is_link(as_entry)) return entry;
  fs::path target = platform::resolved_path(entry, error);
  if (error) return entry;
  const fs::path root = platform::resolved_path(folder, error);
  if (error) return entry;
  if (!lies_within(target, root)) {
    error = outside_folder_error();
    return entry;
  }
  // What was checked is what is read, whatever the link is changed to in the meantime.
  return target;
}

void InputFile::limit_to(std::int64_t bytes) {
  size_ = std::min(size_, std::max<std::int64_t>(bytes, 0));
}

std::size_t InputFile::within_size(std::size_t size, std::int64_t offset) const {
  if (folder_) return size;
  if (offset >= size_) return 0;
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(size, static_cast<std::uint64_t>(size_ - offset)));
}

}  // namespace quorvane
