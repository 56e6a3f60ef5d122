/*
 * Tests analyze_directory, which reads the selected log files of one folder and reports its
 * progress as text, and also the order from select_log_files. The analyze helper runs the analysis
 * with both callbacks, keeping every progress text in order and counting calls of the per-file
 * callback. In each case here the result comes back empty, so the checks are on progress texts,
 * warnings and call counts.
 */
#include "intake/pipeline.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

struct PipelineRun {
  std::optional<AnalysisResults> results;
  std::vector<std::string> progress;
  int file_calls = 0;
};

// The cases below show file_calls counting only files read without error.
PipelineRun analyze(const fs::path& dir, std::optional<Timestamp> start = std::nullopt,
            std::optional<Timestamp> end = std::nullopt) {
  PipelineRun run;
  run.results = analyze_directory(
      dir, start, end, [&](std::string_view text) { run.progress.emplace_back(text); },
      [&] { ++run.file_calls; });
  return run;
}

// notes.txt is left out, and so is exactly "ActiveLogtail.log"; the lower-case "activelogtail.log"
// stays as an ordinary file.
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

// select_log_files skips the only file, so nothing is read, and not even the header line is
// reported.
TEST(AnalyzeDirectory, NoSelectedFileGivesAbsentWithoutProgress) {
  testing::TempDir t;
  t.write("ActiveLogtail.log", "2026-01-15T08:00:00.000 ERROR Mod: x\n");
  const PipelineRun run = analyze(t.path());
  EXPECT_FALSE(run.results.has_value());
  EXPECT_TRUE(run.progress.empty());
}

// Sizes show one decimal of MB. 12,345 lines of 39 bytes make 481,455 bytes, about 0.46 MB, shown
// as "0.5 MB". The 'x' file is one unterminated line, giving 12,346 lines, and all 12,345 log
// lines fall before the 2026-01-16 start. The line total has a thousands separator, but the
// filtered count does not.
TEST(AnalyzeDirectory, ReadingProgressTextsAndWarnings) {
  testing::TempDir t;
  const fs::path dir = t.mkdir("dgx-a");
  std::string big;
  for (int i = 0; i < 12345; ++i) big += "2026-01-15T08:00:00.000 INFO Mod: line\n";
  t.write("dgx-a/2024-05-01.log", big);
  t.write("dgx-a/2070-01-01.log", std::string(5 * 1048576, 'x'));
  // A folder with a .log name is listed as a log file and then fails at reading with "Is a
  // directory".
  t.mkdir("dgx-a/folder.log");
  const PipelineRun run = analyze(dir, parse_iso_datetime("2026-01-16"));
  EXPECT_FALSE(run.results.has_value());
  EXPECT_EQ(run.progress, (std::vector<std::string>{
                              "  Analyzing dgx-a: 3 log files",
                              "    Parsing file 1/3: 2070-01-01.log (5.0 MB)...",
                              "    Parsing file 2/3: 2024-05-01.log (0.5 MB)...",
                              "    Parsing file 3/3: folder.log (0.0 MB)...",
                              "    Warning: Error reading folder.log: Is a directory",
                              "    Parsed 12,346 lines, 0 events from 3 files (12345 filtered out)",
                          }));
  // folder.log failed, so only the two regular files call back.
  EXPECT_EQ(run.file_calls, 2);
}

TEST(AnalyzeDirectory, UnreadableFileIsPassedOver) {
  // root can read a file even with all permissions removed, which would defeat the test.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  testing::TempDir t;
  const auto p = t.write("locked.log", "2026-01-15T08:00:00.000 INFO Mod: x\n");
  fs::permissions(p, fs::perms::none);
  const PipelineRun run = analyze(t.path());
  // The four texts are the header, the parsing line, the warning and the summary.
  ASSERT_EQ(run.progress.size(), 4u);
  EXPECT_EQ(run.progress[2], "    Warning: Error reading locked.log: Permission denied");
  EXPECT_EQ(run.file_calls, 0);
}

TEST(AnalyzeDirectory, FileThatVanishedAfterListingIsPassedOver) {
  testing::TempDir t;
  t.write("a.log", "no log line\n");
  // A dangling link stands for a file removed between listing and reading.
  fs::create_symlink(t.path() / "gone", t.path() / "b.log");
  // The failed b.log still counts in "from 2 files", yet unlike folder.log above it gets no
  // "Parsing file" line.
  const PipelineRun run = analyze(t.path());
  EXPECT_EQ(run.progress, (std::vector<std::string>{
                              "  Analyzing " + t.path().filename().string() + ": 2 log files",
                              "    Parsing file 1/2: a.log (0.0 MB)...",
                              "    Warning: Error reading b.log: No such file or directory",
                              "    Parsed 1 lines, 0 events from 2 files",
                          }));
  EXPECT_EQ(run.file_calls, 1);
}

TEST(AnalyzeDirectory, ProgressGoesToStandardOutputWithoutCallback) {
  testing::TempDir t;
  t.write("x.log", "no log line\n");
  ::testing::internal::CaptureStdout();
  // Without callbacks, each progress text goes to standard output with a newline. A single non-log
  // line gives no results.
  EXPECT_FALSE(analyze_directory(t.path()).has_value());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("    Parsed 1 lines, 0 events from 1 files\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace quorvane
