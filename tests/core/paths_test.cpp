#include "core/paths.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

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
    EXPECT_EQ(normal_form(c.in), c.normal) << c.in;
    EXPECT_EQ(dir_name_of(c.in), c.name) << c.in;
  }
  EXPECT_TRUE(path_less("a/b", "a.x/b"));  // component order, not text order
  EXPECT_TRUE(path_less("A", "_"));
  EXPECT_TRUE(path_less("_", "a"));
  EXPECT_TRUE(path_less("a", "a/b"));
  EXPECT_FALSE(path_less("a/b", "a/b"));
}

}  // namespace
}  // namespace quorvane
