#include "gui/resource_path.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

TEST(ResourceRoot, InstalledThenBuildTreeThenCurrentFolder) {
  testing::TempDir t;
  const fs::path prefix_bin = t.mkdir("usr/bin");
  t.mkdir("usr/share/quorvane/icon");
  const fs::path build_bin = t.mkdir("src/build/bin");
  const fs::path source = t.mkdir("src");
  t.mkdir("src/icon");
  const fs::path bare_source = t.mkdir("bare");  // a source tree without icon/
  const fs::path elsewhere = t.mkdir("elsewhere/bin");
  const fs::path cwd = t.mkdir("cwd");

  struct Case {
    const char* name;
    ResourcePlaces places;
    fs::path expected;
  };
  const std::vector<Case> cases = {
      {"installed", {prefix_bin, build_bin, source, cwd}, t.path() / "usr/share/quorvane"},
      {"build tree", {build_bin, build_bin, source, cwd}, source},
      {"build tree named another way",
       {t.path() / "src/build/./bin", build_bin, source, cwd},
       source},
      {"build tree whose source has no icon", {build_bin, build_bin, bare_source, cwd}, cwd},
      {"copied elsewhere", {elsewhere, build_bin, source, cwd}, cwd},
      {"executable unknown", {{}, build_bin, source, cwd}, cwd},
  };
  for (const Case& c : cases) EXPECT_EQ(resource_root(c.places, false), c.expected) << c.name;
}

TEST(ResourceRoot, WindowsLayoutHasTheDataFolderBesideTheProgram) {
  testing::TempDir t;
  const fs::path installed = t.mkdir("Quorvane");
  t.mkdir("Quorvane/icon");
  t.mkdir("share/quorvane/icon");  // the other layout's place is not looked at
  const fs::path bare = t.mkdir("share/bin");
  const fs::path build_bin = t.mkdir("src/build/bin");
  const fs::path source = t.mkdir("src");
  t.mkdir("src/icon");
  const fs::path cwd = t.mkdir("cwd");
  EXPECT_EQ(resource_root({installed, build_bin, source, cwd}, true), installed);
  EXPECT_EQ(resource_root({bare, build_bin, source, cwd}, true), cwd);
  EXPECT_EQ(resource_root({build_bin, build_bin, source, cwd}, true), source);
}

}  // namespace
}  // namespace quorvane
