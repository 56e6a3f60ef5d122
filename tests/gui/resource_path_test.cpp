/*
 * Checks how resource_root picks the folder for the program's data from three places: the
 * data-directory setting, a folder tied to the program's own folder, and the current folder. Each
 * case names the root it must get. Only folders that the test gives an icon subfolder are ever
 * expected back, apart from the current folder, which is the fallback. The second argument picks
 * the layout: false for the share-folder layout, true for the layout with data beside the program.
 */
#include "gui/resource_path.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

TEST(ResourceRoot, DataDirSettingThenInstalledThenCurrentFolder) {
  testing::TempDir t;
  // From usr/bin, the expected installed root is the sibling usr/share/quorvane.
  const fs::path prefix_bin = t.mkdir("usr/bin");
  const fs::path installed = t.mkdir("usr/share/quorvane");
  t.mkdir("usr/share/quorvane/icon");
  const fs::path source = t.mkdir("src");  // a source tree, named by QUORVANE_DATA_DIR
  t.mkdir("src/icon");
  // No installed folder lies near src/build/bin, so this folder alone never gives a root.
  const fs::path build_bin = t.mkdir("src/build/bin");
  const fs::path cwd = t.mkdir("cwd");
  // Never created, so a setting that names it is passed over.
  const fs::path missing = t.path() / "gone";

  struct Case {
    const char* name;
    ResourcePlaces places;
    fs::path expected;
  };
  const std::vector<Case> cases = {
      {"installed", {{}, prefix_bin, cwd}, installed},
      {"installed, the setting wins", {source, prefix_bin, cwd}, source},
      {"installed, the setting names no folder", {missing, prefix_bin, cwd}, installed},
      {"build tree with the setting", {source, build_bin, cwd}, source},
      {"build tree without the setting", {{}, build_bin, cwd}, cwd},
      {"build tree, the setting names no folder", {missing, build_bin, cwd}, cwd},
      {"executable unknown", {{}, {}, cwd}, cwd},
      {"executable unknown with the setting", {source, {}, cwd}, source},
  };
  // With false, the share-folder layout is the one searched.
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
  EXPECT_EQ(resource_root({{}, installed, cwd}, true), installed);
  // Here share/quorvane/icon sits above share/bin, but this layout does not look there, so the
  // current folder wins.
  EXPECT_EQ(resource_root({{}, bare, cwd}, true), cwd);
  EXPECT_EQ(resource_root({{}, build_bin, cwd}, true), cwd);
  EXPECT_EQ(resource_root({source, build_bin, cwd}, true), source);
  EXPECT_EQ(resource_root({source, installed, cwd}, true), source);
}

}  // namespace
}  // namespace quorvane
