#include "core/atomic_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "core/spill_file.h"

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

// Texts and ranges of another file (here a spill file, written from several threads at once)
// join in order; more pieces than one writev takes; a range beyond the file's end fails and
// leaves the old file.
TEST(WriteFileAtomically, PiecesOfTextAndOfOtherFiles) {
  testing::TempDir t;
  SpillFile spill(t.path());
  std::vector<std::string> parts(8);
  std::vector<std::uint64_t> offsets(parts.size());
  std::vector<std::thread> writers;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    parts[i] = std::string(100'000 + i * 7, static_cast<char>('a' + i));
    writers.emplace_back([&, i] { offsets[i] = spill.append(parts[i]); });
  }
  for (auto& w : writers) w.join();
  std::vector<ContentPiece> pieces;
  std::string want;
  for (int k = 0; k < 1500; ++k) {  // beyond IOV_MAX
    pieces.push_back(ContentPiece{"<"});
    want += "<";
  }
  for (std::size_t i = parts.size(); i-- > 0;) {
    pieces.push_back(ContentPiece{"|"});
    pieces.push_back(ContentPiece{{}, spill.fd(), offsets[i] + 1, parts[i].size() - 2});
    want += "|" + parts[i].substr(1, parts[i].size() - 2);
  }
  const auto p = t.path() / "page.html";
  write_file_atomically(p, pieces);
  EXPECT_TRUE(slurp(p) == want);
  EXPECT_EQ(spill.read(offsets[3], 3), parts[3].substr(0, 3));

  pieces.push_back(ContentPiece{{}, spill.fd(), offsets[0], 10'000'000});
  EXPECT_THROW(write_file_atomically(p, pieces), std::system_error);
  EXPECT_TRUE(slurp(p) == want);
  // The spill file has no name: only the page is in the folder.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(t.path())) (void)e, ++entries;
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace quorvane
