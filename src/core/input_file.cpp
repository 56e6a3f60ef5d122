#include "core/input_file.h"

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

}  // namespace quorvane
