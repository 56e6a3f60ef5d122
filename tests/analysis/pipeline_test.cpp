#include "analysis/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>

#include "fleet/analysis_record.h"

#include "support/system.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

struct PipelineRun {
  std::optional<AnalysisResults> results;
  std::vector<std::string> progress;
  int file_calls = 0;
};

// Records what the pipeline tells: every text in order, warnings among them, and the files
// read; after_file, when given, runs after each.
class Recorder : public DirectoryObserver {
 public:
  Recorder(PipelineRun& run, std::function<void()> after_file)
      : run_(run), after_file_(std::move(after_file)) {}
  void progress(std::string_view text) override { run_.progress.emplace_back(text); }
  void file_done() override {
    ++run_.file_calls;
    if (after_file_) after_file_();
  }

 private:
  PipelineRun& run_;
  std::function<void()> after_file_;
};

// Runs the pipeline, counting the files read; after_file, when given, runs after each.
PipelineRun analyze(const fs::path& dir, std::optional<Timestamp> start = std::nullopt,
                    std::optional<Timestamp> end = std::nullopt,
                    const std::function<void()>& after_file = {}) {
  PipelineRun run;
  Recorder recorder(run, after_file);
  run.results = analyze_directory(dir, TimeWindow{start, end}, &recorder);
  return run;
}

TEST(AnalyzeDirectory, NoSelectedFileGivesAbsentWithoutProgress) {
  testing::TempDir t;
  t.write("ActiveLogtail.log", "2026-01-15T08:00:00.000 ERROR Mod: x\n");
  const PipelineRun run = analyze(t.path());
  EXPECT_FALSE(run.results.has_value());
  EXPECT_TRUE(run.progress.empty());
}

TEST(AnalyzeDirectory, ReadingProgressTextsAndWarnings) {
  testing::TempDir t;
  const fs::path dir = t.mkdir("dgx-a");
  std::string big;
  for (int i = 0; i < 12345; ++i) big += "2026-01-15T08:00:00.000 INFO Mod: line\n";
  t.write("dgx-a/2024-05-01.log", big);
  t.write("dgx-a/2070-01-01.log", std::string(5 * 1048576, 'x'));
  t.mkdir("dgx-a/folder.log");
  QUORVANE_POSIX_ONLY(testing::kNoNamedPipes);
  ASSERT_TRUE(testing::make_fifo(dir / "pipe.log"));
  const PipelineRun run = analyze(dir, parse_iso_datetime("2026-01-16"));
  EXPECT_FALSE(run.results.has_value());
  EXPECT_EQ(run.progress, (std::vector<std::string>{
                              "  Analyzing dgx-a: 4 log files",
                              "    Parsing file 1/4: 2070-01-01.log (5.0 MB)...",
                              "    Parsing file 2/4: 2024-05-01.log (0.5 MB)...",
                              "    Parsing file 3/4: folder.log (0.0 MB)...",
                              "    Warning: Error reading folder.log: Is a directory",
                              "    Parsing file 4/4: pipe.log (0.0 MB)...",
                              "    Warning: Error reading pipe.log: not a regular file",
                              "    Parsed 12,346 lines, 0 events from 4 files (12345 filtered out)",
                          }));
  EXPECT_EQ(run.file_calls, 2);
}

TEST(AnalyzeDirectory, UnreadableFileIsPassedOver) {
  QUORVANE_POSIX_ONLY(testing::kNoOwnerLockout);
  if (testing::reads_every_file()) GTEST_SKIP() << "root reads every file";
  testing::TempDir t;
  const auto p = t.write("locked.log", "2026-01-15T08:00:00.000 INFO Mod: x\n");
  fs::permissions(p, fs::perms::none);
  const PipelineRun run = analyze(t.path());
  ASSERT_EQ(run.progress.size(), 4u);
  EXPECT_EQ(run.progress[2], "    Warning: Error reading locked.log: Permission denied");
  EXPECT_EQ(run.file_calls, 0);
}

TEST(AnalyzeDirectory, FileThatVanishedAfterListingIsPassedOver) {
  testing::TempDir t;
  t.write("a.log", "no log line\n");
  PipelineRun run;
  if constexpr (testing::kPosix) {
    // A dangling link stands for a file removed between listing and reading.
    fs::create_symlink(t.path() / "gone", t.path() / "b.log");
    run = analyze(t.path());
  } else {
    // No link can be made here (testing::kNoLinks): b.log is removed once a.log is read.
    t.write("b.log", "");
    run = analyze(t.path(), std::nullopt, std::nullopt, [&] { fs::remove(t.path() / "b.log"); });
  }
  // The dangling link fails when the folder is listed, so its file is never announced; the
  // file removed during the run was listed, and is announced before its reading fails.
  std::vector<std::string> expected{
      "  Analyzing " + t.path().filename().string() + ": 2 log files",
      "    Parsing file 1/2: a.log (0.0 MB)...",
      "    Warning: Error reading b.log: No such file or directory",
      "    Parsed 1 lines, 0 events from 2 files",
  };
  if constexpr (!testing::kPosix) {
    expected.insert(expected.begin() + 2, "    Parsing file 2/2: b.log (0.0 MB)...");
  }
  EXPECT_EQ(run.progress, expected);
  EXPECT_EQ(run.file_calls, 1);
}

TEST(AnalyzeDirectory, FileMetaEventsAndStages) {
  testing::TempDir t;
  const fs::path dir = t.mkdir("sw");
  // Pre-sync boot first, then the real-time file; a line with invalid bytes and a BOM line.
  t.write("sw/2070-01-01.log",
          "2070-01-01T00:00:01.000 INFO SysMgr: MCPU 1.2.3 starting up\n"
          "2070-01-01T00:00:02.000 ERROR SysMgr: odd \xFF byte\n");
  const auto real_path =
      t.write("sw/2024-05-01.log",
              "\xEF\xBB\xBF"
              "2024-05-01T07:59:00.000 ERROR M: hidden by the BOM\r\n"
              "2024-05-01T08:00:00.000 INFO NetWrk: Telnet shell opened\r\n"
              "2024-05-01T08:00:10.000 ERROR BcpuI2c: BCPU3: I2C error on bus 1\r\n"
              "2024-05-01T08:00:20.000 INFO NetWrk: Telnet shell closed\r\n"
              "not a log line\r\n"
              "2024-05-01T09:00:00.500 ERROR Config: bad\r\n");
  const PipelineRun run = analyze(dir);
  ASSERT_TRUE(run.results.has_value());
  const AnalysisResults& r = *run.results;
  EXPECT_EQ(r.dir_name, "sw");
  EXPECT_EQ(r.log_files, (std::vector<std::string>{"2070-01-01.log", "2024-05-01.log"}));
  ASSERT_EQ(r.file_meta.size(), 2u);
  const FileMeta& presync = r.file_meta.at("2070-01-01.log");
  EXPECT_TRUE(presync.has_boot);
  EXPECT_EQ(presync.line_count, 2);
  EXPECT_EQ(iso_form(*presync.first_ts), "2070-01-01T00:00:01");
  EXPECT_FALSE(presync.first_real_ts.has_value());
  const FileMeta& real = r.file_meta.at("2024-05-01.log");
  EXPECT_FALSE(real.has_boot);
  EXPECT_EQ(real.line_count, 6);
  EXPECT_EQ(iso_form(*real.first_ts), "2024-05-01T08:00:00");
  EXPECT_EQ(iso_form(*real.last_real_ts), "2024-05-01T09:00:00.500000");
  EXPECT_EQ(real.size, static_cast<std::int64_t>(fs::file_size(real_path)));
  EXPECT_EQ(run.progress, (std::vector<std::string>{
                              "  Analyzing sw: 2 log files",
                              "    Parsing file 1/2: 2070-01-01.log (0.0 MB)...",
                              "    Parsing file 2/2: 2024-05-01.log (0.0 MB)...",
                              "    Parsed 8 lines, 6 events from 2 files",
                              "    (1 I2C errors from log collection excluded)",
                              "    Building sessions...",
                              "    Parsing shell and master output...",
                              "    Analyzing patterns...",
                              "    Generating findings...",
                              "    Building event timeline...",
                          }));
  ASSERT_EQ(r.sessions.size(), 1u);
  EXPECT_EQ(r.system_info.mcpu_version, "1.2.3");
  EXPECT_EQ(r.error_summary.total_warns, 0);
  // The undecodable byte reaches the events as U+FFFD.
  EXPECT_NE(r.error_summary.unique_errors.find("odd \xEF\xBF\xBD byte"), nullptr);
  EXPECT_FALSE(r.shell_config.present);
  EXPECT_FALSE(r.time_filter.has_value());
}

TEST(AnalyzeDirectory, TimeWindowDropsRealLinesAndSessionsButNotPresyncEvents) {
  testing::TempDir t;
  t.write("2070-01-01.log",
          "2070-01-01T00:00:01.000 INFO SysMgr: MCPU 1.2.3 starting up\n"
          "2070-01-01T00:00:02.000 WARN SysMgr: presync warning\n");
  t.write("2024-05-01.log",
          "2024-05-01T08:00:00.000 INFO SysMgr: MCPU 1.2.3 starting up\n"
          "2024-05-01T08:00:00.000 WARN SysMgr: at the start bound\n"
          "2024-05-01T09:00:00.000 WARN SysMgr: at the end bound\n"
          "2024-05-01T09:00:00.001 WARN SysMgr: after the end\n"
          "2019-05-01T09:00:00.001 WARN SysMgr: before the real era\n");
  t.write("2024-05-02.log",
          "2024-05-02T08:00:00.000 INFO SysMgr: MCPU 1.2.3 starting up\n"
          "2024-05-02T08:00:01.000 WARN SysMgr: next day\n");
  const PipelineRun run = analyze(t.path(), parse_iso_datetime("2024-05-01T08:00:00"),
                                  parse_iso_datetime("2024-05-01T09:00:00"));
  ASSERT_TRUE(run.results.has_value());
  const AnalysisResults& r = *run.results;
  // Presync warning, two bound lines, the 2019 line; the boot at the start bound.
  EXPECT_EQ(r.error_summary.total_warns, 4);
  EXPECT_NE(std::find(run.progress.begin(), run.progress.end(),
                      "    Parsed 9 lines, 6 events from 3 files (3 filtered out)"),
            run.progress.end());
  // The presync session has no real time. The next day's boot line was dropped, so its file
  // joins the session of 2024-05-01, which overlaps the window.
  EXPECT_NE(std::find(run.progress.begin(), run.progress.end(),
                      "    (1 session outside time range excluded)"),
            run.progress.end());
  ASSERT_EQ(r.sessions.size(), 1u);
  EXPECT_EQ(iso_form(*r.sessions[0].first_real_timestamp), "2024-05-01T08:00:00");
  ASSERT_TRUE(r.time_filter.has_value());
  EXPECT_EQ(iso_form(*r.time_filter->end), "2024-05-01T09:00:00");
}

TEST(AnalyzeDirectory, WithoutCallbacksNothingIsPrinted) {
  testing::TempDir t;
  t.write("x.log", "no log line\n");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(analyze_directory(t.path()).has_value());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Warnings go to their own method when the observer has one, and each file's text reaches it
// as it is read, between the file's beginning and its end (incomplete for a file that failed).
TEST(AnalyzeDirectory, WarningsAndFileTextsReachTheObserver) {
  testing::TempDir t;
  t.write("a.log", "no log line\r\nsecond");
  t.mkdir("b.log");
  struct Observer : DirectoryObserver {
    std::vector<std::string> progress_texts, warnings, files;
    void progress(std::string_view text) override { progress_texts.emplace_back(text); }
    void warning(std::string_view text) override { warnings.emplace_back(text); }
    void file_done() override { files.push_back("done"); }
    void begin_file(std::size_t index) override {
      files.push_back("begin " + std::to_string(index));
    }
    void text(std::size_t index, std::shared_ptr<const TextBlock> block) override {
      files.push_back("text " + std::to_string(index) + " " + std::string(block->text()));
    }
    void end_file(std::size_t index, bool complete) override {
      files.push_back((complete ? "end " : "failed ") + std::to_string(index));
    }
  } observer;
  analyze_directory(t.path(), {}, &observer);
  EXPECT_EQ(observer.warnings,
            (std::vector<std::string>{"    Warning: Error reading b.log: Is a directory"}));
  EXPECT_EQ(observer.progress_texts.size(), 4u);  // Analyzing, two Parsing file lines, Parsed
  EXPECT_EQ(observer.files, (std::vector<std::string>{"begin 0", "text 0 no log line\nsecond",
                                                      "end 0", "done", "begin 1", "failed 1"}));
}

// Everything a reading tells: the ordered texts, and each file's text, begun and ended, kept
// by its place (files read side by side tell from their own threads).
struct TellingRecorder : DirectoryObserver {
  std::vector<std::string> told;
  std::mutex mutex;
  std::map<std::size_t, std::string> files;  // guarded by mutex
  std::size_t throw_from = SIZE_MAX;         // begin_file throws for this file and later ones
  void progress(std::string_view text) override { told.emplace_back(text); }
  void warning(std::string_view text) override { told.push_back("warning " + std::string(text)); }
  void file_done() override { told.emplace_back("done"); }
  void begin_file(std::size_t index) override {
    if (index >= throw_from) throw std::runtime_error("failed at " + std::to_string(index));
    std::lock_guard lock(mutex);
    files[index] += "begin|";
  }
  void text(std::size_t index, std::shared_ptr<const TextBlock> block) override {
    std::lock_guard lock(mutex);
    files[index] += block->text();
  }
  void end_file(std::size_t index, bool complete) override {
    std::lock_guard lock(mutex);
    files[index] += complete ? "|end" : "|failed";
  }
};

struct Telling {
  std::vector<std::string> told;
  std::map<std::size_t, std::string> files;
  FileMetaMap meta;
  std::string record;  // the results as the record gives them
  std::string error;
};

Telling read_directory(const fs::path& dir, const TimeWindow& window, TaskPool* pool,
                       std::size_t in_flight, std::size_t throw_from = SIZE_MAX) {
  TellingRecorder recorder;
  recorder.throw_from = throw_from;
  ReadingOptions reading;
  reading.tasks = pool;
  reading.files_in_flight = in_flight;
  reading.blocks = BlockPool::make(BlockPool::bytes_for_blocks(4));
  Telling out;
  try {
    const auto results = analyze_directory(list_log_files(dir), window, &recorder, reading);
    if (results) {
      out.meta = results->file_meta;
      out.record = analysis_record_text(
          build_analysis_json(*results, std::nullopt, *parse_iso_datetime("2026-01-01")));
    }
  } catch (const std::runtime_error& e) {
    out.error = e.what();
  }
  out.told = recorder.told;
  out.files = recorder.files;
  return out;
}

// Files read side by side, on any number of threads and with any number of them in flight,
// give the analysis, metadata, texts and warnings of a reading one after the other, in the
// same order; what ends the reading beyond a file's failure ends it at the same file.
TEST(AnalyzeDirectory, FilesReadSideBySideAsOneAfterTheOther) {
  testing::TempDir t;
  const fs::path dir = t.mkdir("dgx");
  const char* kDays[] = {"2024-05-01", "2024-05-02", "2024-05-03", "2024-05-04", "2024-05-05"};
  for (int d = 0; d < 5; ++d) {
    std::string log =
        std::string(kDays[d]) + "T08:00:00.000 INFO SysMgr: MCPU 1.2.3 starting up\r\n";
    for (int i = 0; i < 200 * (d + 1); ++i)
      log += std::string(kDays[d]) + "T09:" + std::to_string(10 + i % 50) +
             ":00.000 ERROR BcpuMgr: BCPU" + std::to_string(1 + (i + d) % 4) +
             ": board fault condition, reason " + std::to_string(i % 7) + "\n";
    log +=
        std::string(kDays[d]) + "T10:00:00.000 ERROR Power: Power roll-up alarm: AC SLOT 2 fault";
    t.write("dgx/" + std::string(kDays[d]) + ".log", log);
  }
  t.mkdir("dgx/2024-05-03_1.log");  // fails at its first read, between readable files
  t.write("dgx/messages.log", "no log line at all\n");

  const TimeWindow windows[] = {
      {}, {parse_iso_datetime("2024-05-02T09:30:00"), parse_iso_datetime("2024-05-04")}};
  for (const TimeWindow& window : windows) {
    const Telling serial = read_directory(dir, window, nullptr, 0);
    ASSERT_EQ(serial.error, "");
    ASSERT_FALSE(serial.record.empty());
    EXPECT_EQ(serial.meta.size(), 6u);
    EXPECT_EQ(serial.files.size(), 7u);
    for (const std::size_t threads : {1u, 2u, 3u, 8u}) {
      TaskPool pool(threads);
      for (const std::size_t in_flight : {0u, 1u, 2u, 5u}) {
        const Telling side = read_directory(dir, window, &pool, in_flight);
        const std::string where =
            std::to_string(threads) + " threads, " + std::to_string(in_flight) + " in flight";
        EXPECT_EQ(side.error, "") << where;
        EXPECT_EQ(side.told, serial.told) << where;
        EXPECT_EQ(side.files, serial.files) << where;
        EXPECT_TRUE(side.meta == serial.meta) << where;
        EXPECT_EQ(side.record, serial.record) << where;
      }
    }
  }
  // The observer fails from the fourth file on: the reading ends with the fourth's failure,
  // after telling what the files before it told.
  const Telling serial = read_directory(dir, {}, nullptr, 0, 3);
  EXPECT_EQ(serial.error, "failed at 3");
  for (const std::size_t threads : {2u, 8u}) {
    TaskPool pool(threads);
    const Telling side = read_directory(dir, {}, &pool, 0, 3);
    EXPECT_EQ(side.error, serial.error) << threads << " threads";
    EXPECT_EQ(side.told, serial.told) << threads << " threads";
  }
}

// A log folder may hold links. One that leads to a file outside the folder, such as one of the
// system's own, is not read, for the page that embeds the folder's files is sent on: it gets a
// reading warning instead, as do the console captures and the port-label file reached so.
// Links whose end lies inside the folder are read as its own files.
TEST(AnalyzeDirectory, LinksLeadingOutsideTheFolderAreNotRead) {
  QUORVANE_POSIX_ONLY(testing::kNoLinks);
  testing::TempDir t;
  const fs::path dir = t.mkdir("sw");
  t.write("sw/2024-05-01.log", "2024-05-01T08:00:00.000 INFO SysMgr: MCPU 1.2.3 starting up\n");
  const auto kept = t.write("sw/sub/kept.txt", "2024-05-01T08:01:00.000 ERROR Mod: kept inside\n");
  const auto secret =
      t.write("elsewhere/secret.txt", "2024-05-01T08:02:00.000 ERROR Mod: secret outside\n");
  const auto labels = t.write("elsewhere/labels.xml",
                              "<localinf><entry vname=\"VideoInName\"><port1>Cam</port1></entry>"
                              "</localinf>\n");
  const auto master = t.write("elsewhere/master.txt", "1 Name is  Room-12\n");
  const auto shell = t.write("elsewhere/shell.txt", "Serial: 2150123456\n");
  fs::create_symlink(kept, dir / "inside.log");
  fs::create_symlink(secret, dir / "outside.log");
  fs::create_symlink(dir / "missing.txt", dir / "dangling.log");
  fs::create_symlink(secret, dir / "hop");
  fs::create_symlink("hop", dir / "chain.log");
  fs::create_symlink(labels, dir / kPortLabelFile);
  fs::create_symlink(master, dir / kMasterOutputFile);
  fs::create_symlink(shell, dir / kShellOutputFile);

  const PipelineRun run = analyze(dir);
  ASSERT_TRUE(run.results.has_value());
  const AnalysisResults& r = *run.results;
  EXPECT_EQ(run.progress, (std::vector<std::string>{
                              "  Analyzing sw: 7 log files",
                              "    Parsing file 1/7: 2024-05-01.log (0.0 MB)...",
                              "    Warning: Error reading DGX_SHELL_output.log: link leads outside "
                              "the log folder",
                              "    Warning: Error reading MASTER_output.log: link leads outside "
                              "the log folder",
                              "    Warning: Error reading chain.log: link leads outside the log "
                              "folder",
                              "    Warning: Error reading dangling.log: No such file or directory",
                              "    Parsing file 6/7: inside.log (0.0 MB)...",
                              "    Warning: Error reading outside.log: link leads outside the log "
                              "folder",
                              "    Parsed 2 lines, 2 events from 7 files",
                              "    Building sessions...",
                              "    Parsing shell and master output...",
                              "    Warning: Error reading LOCALINF.XML: link leads outside the log "
                              "folder",
                              "    Analyzing patterns...",
                              "    Generating findings...",
                              "    Building event timeline...",
                          }))
      << "progress";
  EXPECT_EQ(r.file_meta.size(), 2u);
  EXPECT_TRUE(r.file_meta.contains("inside.log"));
  EXPECT_NE(r.error_summary.unique_errors.find("kept inside"), nullptr);
  EXPECT_EQ(r.error_summary.unique_errors.find("secret outside"), nullptr);
  // The side files reached through links outside: known to be there, but nothing read.
  EXPECT_TRUE(r.shell_config.present);
  EXPECT_FALSE(r.shell_config.serial.has_value());
  EXPECT_FALSE(r.device_name.has_value());
  EXPECT_EQ(r.localinf, PortLabels{});
}

// A log still being written to is read as far as the size announced for it, however much is
// appended after that.
TEST(AnalyzeDirectory, GrowingFileIsReadAsFarAsItsAnnouncedSize) {
  testing::TempDir t;
  const std::string first =
      "2024-05-01T08:00:00.000 INFO SysMgr: MCPU 1.2.3 starting up\n"
      "2024-05-01T08:01:00.000 ERROR Mod: written before\n";
  const auto p = t.write("growing.log", first);
  std::string later;
  for (int i = 0; i < 10000; ++i) later += "2024-05-01T09:00:00.000 ERROR Mod: written after\n";
  PipelineRun run;
  struct Appender : DirectoryObserver {
    PipelineRun& run;
    const fs::path& file;
    const std::string& later;
    Appender(PipelineRun& r, const fs::path& f, const std::string& l) : run(r), file(f), later(l) {}
    void progress(std::string_view text) override {
      run.progress.emplace_back(text);
      // The size is announced; a writer appends before the file is opened.
      if (text.starts_with("    Parsing file ")) {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out << later;
      }
    }
  } appender(run, p, later);
  run.results = analyze_directory(t.path(), {}, &appender);
  ASSERT_TRUE(run.results.has_value());
  ASSERT_EQ(run.progress.size(), 8u);
  EXPECT_EQ(run.progress[2], "    Parsed 2 lines, 2 events from 1 files");
  const FileMeta& meta = run.results->file_meta.at("growing.log");
  EXPECT_EQ(meta.size, static_cast<std::int64_t>(first.size()));
  EXPECT_EQ(meta.line_count, 2);
  EXPECT_EQ(run.results->error_summary.unique_errors.find("written after"), nullptr);
}

}  // namespace
}  // namespace quorvane
