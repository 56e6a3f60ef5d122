#include "intake/log_files.h"

#include <gtest/gtest.h>

#include "core/platform.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

TEST(SelectLogFiles, ProcessingOrder) {
  testing::TempDir t;
  for (const char* name :
       {"messages.log", "MASTER_output.log", "2024-05-01.log", "205.log", "DGX_SHELL_output.log",
        "2070-01-01.log", "2050x.log", "notes.txt", "Notes.LOG", "_u.log"})
    t.write(name, "");
  std::vector<std::string> expected;
  if constexpr (platform::kNamesIgnoreCase) {
    // Windows takes ActiveLogtail.log and activelogtail.log for one name, so only one can be
    // made; the tail file is left out in any letter case, and ".LOG" is a log file.
    t.write("ACTIVELOGTAIL.LOG", "");
    expected = {"2050x.log",
                "2070-01-01.log",
                "2024-05-01.log",
                "205.log",
                "DGX_SHELL_output.log",
                "MASTER_output.log",
                "Notes.LOG",
                "_u.log",
                "messages.log"};
  } else {
    t.write("ActiveLogtail.log", "");
    t.write("activelogtail.log", "");
    expected = {"2050x.log", "2070-01-01.log",       "2024-05-01.log",
                "205.log",   "DGX_SHELL_output.log", "MASTER_output.log",
                "_u.log",    "activelogtail.log",    "messages.log"};
  }
  EXPECT_EQ(select_log_files(t.path()), expected);
}

}  // namespace
}  // namespace quorvane
