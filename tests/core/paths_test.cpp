#include "core/paths.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/platform.h"

namespace quorvane {
namespace {

// A path written with "/" as the platform writes it.
std::string native(std::string text) {
  std::replace(text.begin(), text.end(), '/', platform::kSeparator);
  return text;
}

TEST(PathHelpers, NormalFormAndDirName) {
  struct Case {
    const char* in;
    const char* normal;
    const char* name;
  };
  const Case cases[] = {
      {".", ".", ""}, {"./", ".", ""},       {"logs/", "logs", "logs"}, {"a//b/./c/", "a/b/c", "c"},
      {"/", "/", ""}, {"/x/y", "/x/y", "y"}, {"..", "..", ".."},        {"a/../b", "a/../b", "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normal_form(c.in), native(c.normal)) << c.in;
    EXPECT_EQ(dir_name_of(c.in), c.name) << c.in;
  }
  EXPECT_TRUE(path_less("a/b", "a.x/b"));  // component order, not text order
  // Byte order puts capitals before "_" and "_" before small letters; where names ignore letter
  // case, "A" is "a" and comes after "_".
  EXPECT_EQ(path_less("A", "_"), !platform::kNamesIgnoreCase);
  EXPECT_EQ(path_less("_", "A"), platform::kNamesIgnoreCase);
  EXPECT_TRUE(path_less("_", "a"));
  EXPECT_EQ(path_less("a", "B"), platform::kNamesIgnoreCase);
  EXPECT_TRUE(path_less("a", "a/b"));
  EXPECT_FALSE(path_less("a/b", "a/b"));
}

#if defined(_WIN32)
// Windows roots: a drive with and without its separator, a network path's two separators, a
// lone separator; either separator anywhere, written as a backslash.
TEST(PathHelpers, WindowsRootsAndSeparators) {
  struct Case {
    const char* in;
    const char* normal;
    const char* name;
  };
  const Case cases[] = {
      {"C:\\", "C:\\", ""},
      {"C:/", "C:\\", ""},
      {"C:", "C:", ""},
      {"C:x", "C:x", "x"},
      {"C:/logs//sw1\\.\\", "C:\\logs\\sw1", "sw1"},
      {"\\\\server\\share\\logs\\", "\\\\server\\share\\logs", "logs"},
      {"//server/share", "\\\\server\\share", "share"},
      {"\\", "\\", ""},
      {"a/b\\c", "a\\b\\c", "c"},
      {"\\x//y", "\\x\\y", "y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normal_form(c.in), c.normal) << c.in;
    EXPECT_EQ(dir_name_of(c.in), c.name) << c.in;
  }
  // Names that differ only in letter case are one name: neither comes before the other.
  EXPECT_FALSE(path_less("C:\\Logs\\A", "c:/logs/a"));
  EXPECT_FALSE(path_less("c:/logs/a", "C:\\Logs\\A"));
  EXPECT_TRUE(path_less("C:\\logs\\a\\x", "c:\\LOGS\\b"));
}
#endif

}  // namespace
}  // namespace quorvane
