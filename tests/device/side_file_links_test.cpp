// The side files of a log folder (the console captures and the port-label file) reached
// through links: read where the link ends inside the folder, not where it ends outside it,
// which the parsers treat as a file that cannot be read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "device/master_output.h"
#include "device/port_labels.h"
#include "device/shell_output.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = QUORVANE_DEVICE_FIXTURES;

TEST(SideFileLinks, ReadOnlyWhereTheLinkEndsInsideTheFolder) {
  QUORVANE_POSIX_ONLY(testing::kNoLinks);
  const fs::path capture = kFixtures / "full_capture";
  // What each parser gives for the real files, and for one that cannot be read.
  const ShellConfig shell_read = parse_shell_output(capture);
  const MasterData master_read = parse_master_output(capture);
  const PortLabels labels_read = parse_localinf(capture);
  ASSERT_TRUE(shell_read.serial.has_value());
  ASSERT_TRUE(master_read.device_name.has_value());
  ASSERT_NE(labels_read, PortLabels{});
  ShellConfig shell_unreadable;
  shell_unreadable.present = true;

  enum class Way { inside, outside, chain_out, dangling };
  struct Case {
    Way way;
    const char* what;
    bool read;
    bool shell_present;  // when not read: present (cannot be read) or absent (not there)
  };
  const std::vector<Case> cases = {
      {Way::inside, "link to a copy inside the folder", true, true},
      {Way::outside, "link to the file outside the folder", false, true},
      {Way::chain_out, "link to a link inside that leads outside", false, true},
      {Way::dangling, "link that leads nowhere", false, false},
  };
  for (const Case& c : cases) {
    // The links lead to copies in the test's own folder, never to the fixtures themselves.
    testing::TempDir t;
    const fs::path dir = t.mkdir("sw");
    const fs::path elsewhere = t.mkdir("elsewhere");
    for (const char* name : {kShellOutputFile, kMasterOutputFile, kPortLabelFile}) {
      const fs::path link = dir / name;
      fs::copy_file(capture / name, elsewhere / name);
      switch (c.way) {
        case Way::inside:
          fs::create_directories(dir / "copies");
          fs::copy_file(capture / name, dir / "copies" / name);
          fs::create_symlink(fs::path("copies") / name, link);
          break;
        case Way::outside:
          fs::create_symlink(elsewhere / name, link);
          break;
        case Way::chain_out:
          fs::create_symlink(elsewhere / name, dir / (std::string(name) + ".hop"));
          fs::create_symlink(std::string(name) + ".hop", link);
          break;
        case Way::dangling:
          fs::create_symlink(dir / "missing", link);
          break;
      }
    }
    const ShellConfig shell = parse_shell_output(dir);
    if (c.read) {
      EXPECT_EQ(shell, shell_read) << c.what;
    } else {
      EXPECT_EQ(shell, c.shell_present ? shell_unreadable : ShellConfig{}) << c.what;
    }
    EXPECT_EQ(parse_master_output(dir), c.read ? master_read : MasterData{}) << c.what;
    EXPECT_EQ(parse_localinf(dir), c.read ? labels_read : PortLabels{}) << c.what;
  }
}

}  // namespace
}  // namespace quorvane
