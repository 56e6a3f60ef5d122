#include "intake/finder.h"

#include <gtest/gtest.h>

#include "core/paths.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// The finder's result as paths relative to the temporary root.
std::vector<std::string> relative(const std::vector<fs::path>& found, const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& p : found) out.push_back(p.lexically_relative(root).string());
  return out;
}

TEST(FindDgxDirectories, TopFilesComeBeforeSubfoldersInPathOrder) {
  testing::TempDir t;
  t.write("top.log", "");
  t.write("b/x.log", "");
  t.write("a/y.log", "");
  t.write("A/y.log", "");
  t.write(".hidden/z.log", "");   // hidden subfolders count at this step
  t.write("c/deeper/z.log", "");  // not looked at: the subfolder level already decided
  t.mkdir("empty");
  EXPECT_EQ(relative(find_dgx_directories(t.path()), t.path()),
            (std::vector<std::string>{".", ".hidden", "A", "a", "b"}));
}

TEST(FindDgxDirectories, SubfoldersAloneWhenNoTopFiles) {
  testing::TempDir t;
  t.write("sub1/x.log", "");
  t.write("sub2/deep/x.log", "");
  EXPECT_EQ(relative(find_dgx_directories(t.path()), t.path()), (std::vector<std::string>{"sub1"}));
}

TEST(FindDgxDirectories, DeepSearchSkipsHiddenPathsAndLinks) {
  testing::TempDir t;
  t.write("site/b/sw2/x.log", "");
  t.write("site/a/sw1/x.log", "");
  t.write("site/a/sw1/more.log", "");
  t.write("site/.git/logs/x.log", "");
  t.write("site/c/deep/.hidden.log", "");
  t.write("other/deep/x.log", "");
  fs::create_directory_symlink(t.path() / "other", t.path() / "site" / "link");
  EXPECT_EQ(relative(find_dgx_directories(t.path() / "site"), t.path() / "site"),
            (std::vector<std::string>{"a/sw1", "b/sw2"}));
}

TEST(FindDgxDirectories, LinkedSubfolderCountsAtTheSubfolderStep) {
  testing::TempDir t;
  t.write("real/x.log", "");
  t.mkdir("start");
  fs::create_directory_symlink(t.path() / "real", t.path() / "start" / "linked");
  EXPECT_EQ(relative(find_dgx_directories(t.path() / "start"), t.path() / "start"),
            (std::vector<std::string>{"linked"}));
}

TEST(FindDgxDirectories, ActiveLogtailAloneStillMakesALogDirectory) {
  testing::TempDir t;
  t.write("ActiveLogtail.log", "");
  EXPECT_EQ(find_dgx_directories(t.path()).size(), 1u);
}

TEST(FindDgxDirectories, FailuresAreInputErrors) {
  testing::TempDir t;
  t.write("notes.txt", "");
  t.write(".hidden/x.log", "x");
  t.write("sub/.x/y.log", "");  // the deep search drops hidden paths
  const std::string root = normal_form(t.path());
  // .hidden holds a log file directly, so it is found at the subfolder step.
  EXPECT_EQ(find_dgx_directories(t.path()).size(), 1u);
  fs::remove_all(t.path() / ".hidden");
  try {
    find_dgx_directories(t.path());
    FAIL() << "expected InputError";
  } catch (const InputError& e) {
    EXPECT_STREQ(e.what(), ("No .log files found in " + root + " or its subdirectories").c_str());
  }
  try {
    find_dgx_directories(t.path() / "notes.txt/");
    FAIL() << "expected InputError";
  } catch (const InputError& e) {
    EXPECT_STREQ(e.what(), (root + "/notes.txt is not a directory").c_str());
  }
}

}  // namespace
}  // namespace quorvane
