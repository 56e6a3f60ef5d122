#include "core/atomic_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace quorvane {
namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(WriteFileAtomically, ReplacesContentAndLeavesNoTemporaryFile) {
  testing::TempDir t;
  const auto p = t.path() / "analysis.html";
  write_file_atomically(p, "first");
  write_file_atomically(p, "second, longer");
  EXPECT_EQ(slurp(p), "second, longer");
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(t.path())) (void)e, ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(WriteFileAtomically, FailureKeepsTheOldFile) {
  testing::TempDir t;
  const auto p = t.path() / "out.json";
  write_file_atomically(p, "old");
  // A folder in the place of the target cannot be replaced by a file.
  const auto blocked = t.mkdir("blocked.json");
  EXPECT_THROW(write_file_atomically(blocked, "new"), std::system_error);
  EXPECT_THROW(write_file_atomically(t.path() / "missing" / "x.json", "new"), std::system_error);
  EXPECT_EQ(slurp(p), "old");
  EXPECT_TRUE(std::filesystem::is_directory(blocked));
}

}  // namespace
}  // namespace quorvane
