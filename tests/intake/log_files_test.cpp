#include "intake/log_files.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quorvane {
namespace {

TEST(SelectLogFiles, ProcessingOrder) {
  testing::TempDir t;
  for (const char* name : {"messages.log", "MASTER_output.log", "2024-05-01.log", "205.log",
                           "DGX_SHELL_output.log", "2070-01-01.log", "2050x.log", "notes.txt",
                           "ActiveLogtail.log", "activelogtail.log", "_u.log"})
    t.write(name, "");
  EXPECT_EQ(select_log_files(t.path()),
            (std::vector<std::string>{"2050x.log", "2070-01-01.log", "2024-05-01.log", "205.log",
                                      "DGX_SHELL_output.log", "MASTER_output.log", "_u.log",
                                      "activelogtail.log", "messages.log"}));
}

}  // namespace
}  // namespace quorvane
