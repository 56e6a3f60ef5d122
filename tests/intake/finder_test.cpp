#include "intake/finder.h"

#include <gtest/gtest.h>

#include "core/paths.h"
#include "core/platform.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// The finder's result as paths relative to the temporary root, in normal form.
std::vector<std::string> relative(const std::vector<fs::path>& found, const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& p : found) out.push_back(normal_form(p.lexically_relative(root)));
  return out;
}

// Relative paths written with "/", in normal form.
std::vector<std::string> normal(std::initializer_list<const char*> paths) {
  std::vector<std::string> out;
  for (const char* p : paths) out.push_back(normal_form(p));
  return out;
}

TEST(FindDgxDirectories, TopFilesComeBeforeSubfoldersInPathOrder) {
  testing::TempDir t;
  t.write("top.log", "");
  t.write("b/x.log", "");
  t.write("a/y.log", "");
  t.write(".hidden/z.log", "");   // hidden subfolders count at this step
  t.write("c/deeper/z.log", "");  // not looked at: the subfolder level already decided
  t.mkdir("empty");
  std::vector<std::string> expected;
  if constexpr (platform::kNamesIgnoreCase) {
    // "A" would be the folder "a" here: Windows takes names that differ only in letter case for
    // one name. Path order ignores letter case, so "D" comes after "b", not first.
    t.write("D/y.log", "");
    expected = {".", ".hidden", "a", "b", "D"};
  } else {
    t.write("A/y.log", "");
    expected = {".", ".hidden", "A", "a", "b"};
  }
  EXPECT_EQ(relative(find_dgx_directories(t.path()), t.path()), expected);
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
  EXPECT_EQ(relative(find_dgx_directories(t.path() / "site"), t.path() / "site"),
            normal({"a/sw1", "b/sw2"}));
  // A link to a folder of logs is not followed.
  QUORVANE_POSIX_ONLY(testing::kNoLinks);
  fs::create_directory_symlink(t.path() / "other", t.path() / "site" / "link");
  EXPECT_EQ(relative(find_dgx_directories(t.path() / "site"), t.path() / "site"),
            normal({"a/sw1", "b/sw2"}));
}

TEST(FindDgxDirectories, LinkedSubfolderCountsAtTheSubfolderStep) {
  QUORVANE_POSIX_ONLY(testing::kNoLinks);
  testing::TempDir t;
  t.write("real/x.log", "");
  t.mkdir("start");
  fs::create_directory_symlink(t.path() / "real", t.path() / "start" / "linked");
  EXPECT_EQ(relative(find_dgx_directories(t.path() / "start"), t.path() / "start"),
            (std::vector<std::string>{"linked"}));
}

// Where names ignore letter case (Windows), ".LOG" names a log file, at the top and in the
// subfolders alike; elsewhere it does not.
TEST(FindDgxDirectories, LogNamesMatchByThePlatformsLetterCase) {
  testing::TempDir t;
  t.write("TOP.LOG", "");
  t.write("upper/X.Log", "");
  t.write("lower/y.log", "");
  EXPECT_EQ(relative(find_dgx_directories(t.path()), t.path()),
            platform::kNamesIgnoreCase ? normal({".", "lower", "upper"}) : normal({"lower"}));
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
    EXPECT_STREQ(e.what(), (normal_form(t.path() / "notes.txt") + " is not a directory").c_str());
  }
}

}  // namespace
}  // namespace quorvane
