#include "run/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/paths.h"
#include "intake/finder.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A log file whose lines give events (a boot, a Telnet login, a board fault, a power alarm);
// the power alarm makes one finding of severity "HIGH".
constexpr const char* kEventfulLog =
    "2024-05-01T08:00:00.000 INFO SysMgr: MCPU 1.2.3 starting up\n"
    "2024-05-01T08:00:10.000 INFO NetWrk: Telnet shell opened\n"
    "2024-05-01T08:01:00.000 ERROR BcpuMgr: BCPU3: board fault condition, reason 5\n"
    "2024-05-01T08:02:00.000 ERROR Power: Power roll-up alarm: AC SLOT 2 fault\n";

// Records every call as one text, in order; the clock gives fixed times one second apart.
class RecordingObserver : public RunObserver {
 public:
  std::vector<std::string> calls;
  bool verbatim = false;                // keep every progress text whole
  std::size_t cancel_after = SIZE_MAX;  // directories started before a cancel is asked for
  std::size_t fail_at = SIZE_MAX;       // the cancel check that throws instead of answering
  Timestamp clock = *parse_iso_datetime("2026-03-04T05:06:07.250");

  void progress(std::string_view line) override {
    // The pipeline's per-file texts vary with sizes; their kind is enough here.
    const std::string text(line);
    if (verbatim) {
      calls.push_back("progress:" + text);
    } else if (text.starts_with("    Parsing file ")) {
      calls.push_back("progress: parsing file");
    } else if (text.starts_with("    Compressing log file ")) {
      calls.push_back("progress: compressing");
    } else {
      calls.push_back("progress:" + text);
    }
  }
  void warning(std::string_view line) override { calls.push_back("warning:" + std::string(line)); }
  void directories_found(const std::vector<fs::path>& dirs, std::size_t files) override {
    calls.push_back("found " + std::to_string(dirs.size()) + " dirs, " + std::to_string(files) +
                    " files");
  }
  void file_done() override { calls.push_back("file done"); }
  void directory_skipped(std::size_t index, const fs::path& dir) override {
    calls.push_back("skipped " + std::to_string(index) + " " + dir.filename().string());
  }
  void generating_report(std::size_t index, const fs::path& dir) override {
    calls.push_back("generating " + std::to_string(index) + " " + dir.filename().string());
  }
  void page_built(std::size_t index, std::size_t chars, const std::string& name) override {
    calls.push_back("built " + std::to_string(index) + " " + name);
    page_chars.push_back(chars);
  }
  void report_written(std::size_t index, const fs::path& page, std::size_t findings,
                      const SeverityCounts& counts) override {
    calls.push_back("written " + std::to_string(index) + " " +
                    page.parent_path().filename().string() + "/" + page.filename().string() + " " +
                    std::to_string(findings) + " findings, " + std::to_string(counts.critical) +
                    " critical");
  }
  void directory_done(std::size_t index, std::size_t directories) override {
    calls.push_back("done " + std::to_string(index) + "/" + std::to_string(directories));
  }
  bool cancel_requested() override {
    calls.push_back("cancel?");
    if (started == fail_at) throw std::runtime_error("observer failed");
    return started++ >= cancel_after;
  }
  Timestamp now() override {
    const Timestamp t = clock;
    clock += std::chrono::seconds(1);
    return t;
  }

  std::vector<std::size_t> page_chars;

 private:
  std::size_t started = 0;
};

class AnalyzeFleet : public ::testing::Test {
 protected:
  testing::TempDir t;
  void SetUp() override {
    t.write("a-quiet/x.log", "nothing that parses\n");
    t.write("b-busy/2024-05-01.log", kEventfulLog);
    t.mkdir("b-busy/broken.log");  // a folder named like a log file: a reading warning
  }
};

TEST_F(AnalyzeFleet, ObserverHearsEachStepInOrder) {
  RecordingObserver observer;
  RunRequest request{t.path(), {}, "page.htm", false};
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const RunOutcome outcome = analyze_fleet(request, observer);
  // The library prints nothing itself.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  const std::vector<std::string> expected = {
      "found 2 dirs, 3 files",
      "cancel?",
      "progress:  Analyzing a-quiet: 1 log files",
      "progress: parsing file",
      "file done",
      "progress:    Parsed 1 lines, 0 events from 1 files",
      "skipped 0 a-quiet",
      "done 0/2",
      "cancel?",
      "progress:  Analyzing b-busy: 2 log files",
      "progress: parsing file",
      "file done",
      "progress: parsing file",
      "warning:    Warning: Error reading broken.log: Is a directory",
      "progress:    Parsed 4 lines, 4 events from 2 files",
      "progress:    Building sessions...",
      "progress:    Parsing shell and master output...",
      "progress:    Analyzing patterns...",
      "progress:    Generating findings...",
      "progress:    Building event timeline...",
      "generating 1 b-busy",
      "built 1 page.htm",
      "written 1 b-busy/page.htm " + std::to_string(outcome.summaries.at(0).findings.size()) +
          " findings, " + std::to_string(outcome.summaries.at(0).critical) + " critical",
      "done 1/2",
  };
  EXPECT_EQ(observer.calls, expected);

  EXPECT_FALSE(outcome.cancelled);
  EXPECT_EQ(outcome.directories,
            (std::vector<fs::path>{t.path() / "a-quiet", t.path() / "b-busy"}));
  EXPECT_EQ(outcome.pages, (std::vector<fs::path>{t.path() / "b-busy/page.htm"}));
  ASSERT_EQ(outcome.summaries.size(), 1u);
  EXPECT_EQ(outcome.summaries[0].dir_name, "b-busy");
  EXPECT_FALSE(outcome.summary.has_value());
  // Page and record are on disk under the requested names; the quiet directory got nothing.
  const std::string page = slurp(t.path() / "b-busy/page.htm");
  ASSERT_EQ(observer.page_chars.size(), 1u);
  EXPECT_LT(observer.page_chars[0], page.size());  // the em dash of the heading is one character
  // The run keeps what the summary reads of the record it wrote.
  EXPECT_EQ(outcome.summaries[0],
            summary_record_of(AnalysisRecord::parse(slurp(t.path() / "b-busy/page.json"))));
  EXPECT_FALSE(fs::exists(t.path() / "a-quiet/page.htm"));
}

TEST_F(AnalyzeFleet, OneClockGivesTheFooterAndTheRecordTime) {
  RecordingObserver observer;
  analyze_fleet(RunRequest{t.path() / "b-busy", {}, "analysis.html", false}, observer);
  // The page is built first (05:06:07.25, shown to the second), the record next (05:06:08.25).
  EXPECT_NE(slurp(t.path() / "b-busy/analysis.html")
                .find("<div class=\"footer\">Report generated by quorvane on 2026-03-04 "
                      "05:06:07</div>"),
            std::string::npos);
  const auto record = AnalysisRecord::parse(slurp(t.path() / "b-busy/analysis.json"));
  EXPECT_EQ(record["analysis_timestamp"], "2026-03-04T05:06:08.250000");
}

TEST_F(AnalyzeFleet, ReportProgressAndTimeWindowReachTheirStages) {
  RecordingObserver observer;
  RunRequest request{
      t.path() / "b-busy", {parse_iso_datetime("2024-05-01T08:00:30"), {}}, "analysis.html", true};
  const RunOutcome outcome = analyze_fleet(request, observer);
  const auto has = [&](const std::string& call) {
    return std::find(observer.calls.begin(), observer.calls.end(), call) != observer.calls.end();
  };
  EXPECT_TRUE(has("progress:    Parsed 4 lines, 2 events from 2 files (2 filtered out)"));
  EXPECT_TRUE(has("progress: compressing"));
  EXPECT_TRUE(has("progress:    Building report HTML..."));
  EXPECT_EQ(outcome.summaries.size(), 1u);
  EXPECT_EQ(AnalysisRecord::parse(slurp(t.path() / "b-busy/analysis.json"))["time_filter"]["start"],
            "2024-05-01T08:00:30");
}

TEST_F(AnalyzeFleet, CancelBeforeADirectoryEndsTheRunThere) {
  t.write("c-busy/2024-05-01.log", kEventfulLog);
  RecordingObserver observer;
  observer.cancel_after = 2;  // a-quiet and b-busy run, c-busy does not
  const RunOutcome outcome =
      analyze_fleet(RunRequest{t.path(), {}, "analysis.html", false}, observer);
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_EQ(outcome.directories.size(), 3u);
  EXPECT_EQ(outcome.pages, (std::vector<fs::path>{t.path() / "b-busy/analysis.html"}));
  EXPECT_EQ(observer.calls.back(), "cancel?");
  EXPECT_FALSE(fs::exists(t.path() / "c-busy/analysis.html"));
}

TEST_F(AnalyzeFleet, MoreThanOneRecordGivesTheFleetSummaryUnlessCancelled) {
  t.write("c-busy/2024-05-01.log", kEventfulLog);
  RecordingObserver observer;
  const RunOutcome outcome =
      analyze_fleet(RunRequest{t.path() / ".", {}, "analysis.html", false}, observer);
  const fs::path summary = t.path() / "." / "summary.html";
  EXPECT_EQ(outcome.summary, summary);
  const std::vector<std::string> tail(observer.calls.end() - 3, observer.calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "done 2/3", "progress:Generating fleet summary...",
                      "progress:Summary written: " + normal_form(t.path() / "summary.html")}));
  // Built from the kept records, links relative to the folder, footer from the run's clock
  // (two pages and two records before it: 05:06:11).
  const std::string page = slurp(summary);
  EXPECT_NE(page.find("<title>DGX Fleet Summary - 2 Systems</title>"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"c-busy/analysis.html\""), std::string::npos);
  EXPECT_NE(page.find("generated by quorvane on 2026-03-04 05:06:11</div>"), std::string::npos);

  // A run cancelled after two records writes no summary.
  fs::remove(summary);
  t.write("d-busy/2024-05-01.log", kEventfulLog);
  RecordingObserver cancelling;
  cancelling.cancel_after = 3;
  const RunOutcome cancelled =
      analyze_fleet(RunRequest{t.path(), {}, "analysis.html", false}, cancelling);
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_EQ(cancelled.summaries.size(), 2u);
  EXPECT_FALSE(cancelled.summary.has_value());
  EXPECT_FALSE(fs::exists(summary));
}

// A folder whose name is not UTF-8 is linked by its own bytes: the page shows the name with
// U+FFFD, but the link reaches the folder's page.
TEST_F(AnalyzeFleet, SummaryLinksFolderNamesThatAreNotUtf8ByTheirBytes) {
  QUORVANE_POSIX_ONLY("Windows file names are UTF-16: every name there is UTF-8 here");
  t.write("c\xFF\xFE/2024-05-01.log", kEventfulLog);
  RecordingObserver observer;
  const RunOutcome outcome =
      analyze_fleet(RunRequest{t.path(), {}, "analysis.html", false}, observer);
  ASSERT_TRUE(outcome.summary.has_value());
  const std::string page = slurp(*outcome.summary);
  EXPECT_NE(page.find("<a href=\"c%FF%FE/analysis.html\""), std::string::npos);
  EXPECT_NE(page.find(">c\uFFFD\uFFFD</a>"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(t.path() / "c\xFF\xFE/analysis.html"));
}

TEST(AnalyzeFleetFinder, FailuresAreInputErrorsBeforeAnythingIsTold) {
  testing::TempDir t;
  t.write("notes.txt", "");
  struct Case {
    fs::path path;
    std::string message;
  };
  const Case cases[] = {
      {t.path() / "missing", normal_form(t.path() / "missing") + " is not a directory"},
      {t.path(), "No .log files found in " + normal_form(t.path()) + " or its subdirectories"},
  };
  for (const Case& c : cases) {
    RecordingObserver observer;
    try {
      analyze_fleet(RunRequest{c.path, {}, "analysis.html", false}, observer);
      ADD_FAILURE() << "expected InputError for " << c.path;
    } catch (const InputError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_TRUE(observer.calls.empty());
  }
}

// Checks that observer calls never overlap and all come on the thread that created the
// observer (the one that calls analyze_fleet), and records each one.
class OneAtATimeObserver : public RecordingObserver {
 public:
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> elsewhere{false};
  const std::thread::id caller = std::this_thread::get_id();
  struct Guard {
    explicit Guard(OneAtATimeObserver& o) : o_(o) {
      if (o_.inside.fetch_add(1) != 0) o_.overlapped = true;
      if (std::this_thread::get_id() != o_.caller) o_.elsewhere = true;
    }
    ~Guard() { o_.inside.fetch_sub(1); }
    OneAtATimeObserver& o_;
  };
  void progress(std::string_view line) override {
    Guard g(*this);
    RecordingObserver::progress(line);
  }
  void warning(std::string_view line) override {
    Guard g(*this);
    RecordingObserver::warning(line);
  }
  void file_done() override {
    Guard g(*this);
    RecordingObserver::file_done();
  }
  void directory_skipped(std::size_t index, const fs::path& dir) override {
    Guard g(*this);
    RecordingObserver::directory_skipped(index, dir);
  }
  void generating_report(std::size_t index, const fs::path& dir) override {
    Guard g(*this);
    RecordingObserver::generating_report(index, dir);
  }
  void page_built(std::size_t index, std::size_t chars, const std::string& name) override {
    Guard g(*this);
    RecordingObserver::page_built(index, chars, name);
  }
  void report_written(std::size_t index, const fs::path& page, std::size_t findings,
                      const SeverityCounts& counts) override {
    Guard g(*this);
    RecordingObserver::report_written(index, page, findings, counts);
  }
  void directory_done(std::size_t index, std::size_t directories) override {
    Guard g(*this);
    RecordingObserver::directory_done(index, directories);
  }
  bool cancel_requested() override {
    Guard g(*this);
    return RecordingObserver::cancel_requested();
  }
  Timestamp now() override {
    Guard g(*this);
    return RecordingObserver::now();
  }
};

// A fleet whose directories differ in size and content: several with findings, one without
// events, one with an unreadable entry, one with a file of several read blocks and CR LF line
// ends, one with a non-ASCII name.
class ThreadedFleet : public ::testing::Test {
 protected:
  testing::TempDir t;
  std::vector<std::string> dirs = {"a-busy",      "b-quiet", "c-broken", "d-large",
                                   "e-caf\u00e9", "f-busy",  "g-quiet",  "h-busy"};
  void SetUp() override {
    t.write("a-busy/2024-05-01.log", kEventfulLog);
    t.write("b-quiet/x.log", "nothing that parses\n");
    t.write("c-broken/2024-05-01.log", kEventfulLog);
    t.mkdir("c-broken/broken.log");
    std::string large;
    for (int i = 0; large.size() < (9u << 20); ++i)
      large += "2024-05-02T08:" + std::string(i % 60 < 10 ? "0" : "") + std::to_string(i % 60) +
               ":00.000 INFO Mod: line " + std::to_string(i) + "\r\n";
    t.write("d-large/2024-05-02.log", std::string(kEventfulLog) + large + kEventfulLog);
    t.write("d-large/2070-01-01.log",
            "2070-01-01T00:00:01.000 INFO SysMgr: MCPU 1.2.3 starting up\n");
    t.write("e-caf\u00e9/2024-05-01.log", std::string(kEventfulLog) + "caf\xC3\xA9 \xFF\n");
    for (const char* d : {"f-busy", "h-busy"}) {
      t.write(std::string(d) + "/2024-05-01.log", kEventfulLog);
      t.write(std::string(d) + "/messages.log", kEventfulLog);
    }
    t.write("g-quiet/x.log", "");
  }

  struct Result {
    std::vector<std::string> calls;
    std::map<std::string, std::string> files;  // every page and record by path
    RunOutcome outcome;
    std::string error;
  };

  Result run(std::size_t threads, std::size_t cancel_after = SIZE_MAX,
             std::size_t fail_at = SIZE_MAX,
             std::uint64_t in_flight_budget = kDefaultInFlightBudget, bool fresh = true) {
    for (const auto& d : dirs) {
      if (!fresh) break;
      std::error_code ec;
      fs::remove(t.path() / d / "analysis.html", ec);
      fs::remove(t.path() / d / "analysis.json", ec);
    }
    OneAtATimeObserver observer;
    observer.verbatim = true;
    observer.cancel_after = cancel_after;
    observer.fail_at = fail_at;
    RunRequest request{t.path(), {}, "analysis.html", true};
    request.threads = threads;
    request.in_flight_budget = in_flight_budget;
    Result r;
    try {
      r.outcome = analyze_fleet(request, observer);
    } catch (const std::exception& e) {
      r.error = e.what();
    }
    EXPECT_FALSE(observer.overlapped) << threads << " threads";
    EXPECT_FALSE(observer.elsewhere) << threads << " threads";
    r.calls = observer.calls;
    for (const auto& d : dirs)
      for (const char* name : {"analysis.html", "analysis.json"})
        if (fs::is_regular_file(t.path() / d / name))
          r.files[d + "/" + name] = slurp(t.path() / d / name);
    return r;
  }
};

// Pages (their footers from the observer's clock), records and everything told are the same
// to the byte on one thread and on several.
TEST_F(ThreadedFleet, SameOutputsAndTellingOnAnyNumberOfThreads) {
  const Result one = run(1);
  ASSERT_EQ(one.error, "");
  EXPECT_EQ(one.outcome.pages.size(), 6u);
  EXPECT_EQ(one.files.size(), 12u);
  for (const std::size_t threads : {2u, 3u, 8u}) {
    const Result many = run(threads);
    EXPECT_EQ(many.error, "");
    EXPECT_EQ(many.calls, one.calls) << threads << " threads";
    EXPECT_TRUE(many.files == one.files) << threads << " threads";
    EXPECT_EQ(many.outcome.pages, one.outcome.pages);
    EXPECT_EQ(many.outcome.summaries, one.outcome.summaries);
  }
}

// The directories in work at once are bounded by their estimated memory as well as by the
// threads: each counts its log bytes and a fixed share. Small ones run side by side, the large
// one (9 MiB of logs) waits for room, and one that exceeds the budget alone still runs; the
// outputs and everything told stay those of one thread.
// A run over the pages and records of an earlier one replaces them with the same outputs,
// and leaves nothing else behind in the folders.
TEST_F(ThreadedFleet, RunOverEarlierOutputsReplacesThem) {
  const auto entries = [this] {
    std::vector<std::string> names;
    for (const auto& d : dirs)
      for (const auto& e : fs::directory_iterator(t.path() / d))
        names.push_back(d + "/" + e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const std::size_t threads : {1u, 2u, 8u}) {
    const Result first = run(threads);
    const std::vector<std::string> written = entries();
    const Result again = run(threads, SIZE_MAX, SIZE_MAX, kDefaultInFlightBudget, false);
    EXPECT_EQ(again.error, "");
    EXPECT_EQ(again.calls, first.calls) << threads << " threads";
    EXPECT_TRUE(again.files == first.files) << threads << " threads";
    EXPECT_EQ(again.outcome.summaries, first.outcome.summaries) << threads << " threads";
    EXPECT_EQ(entries(), written) << threads << " threads";
  }
}

TEST_F(ThreadedFleet, DirectoriesInWorkStayWithinTheMemoryBudget) {
  const Result one = run(1);
  ASSERT_EQ(one.error, "");
  EXPECT_EQ(one.outcome.most_in_flight, 1u);
  const std::uint64_t share = kInFlightDirectoryShare;
  const struct {
    std::uint64_t budget;
    std::size_t most;
  } cases[] = {
      {kDefaultInFlightBudget, 8},  // all eight fit: only the threads bound them
      {3 * share + (1 << 20), 3},   // three small ones, or the large one and one small
      {share, 1},                   // one at a time, even on eight threads
      {1, 1},                       // each alone beyond the budget, still run
  };
  for (const auto& c : cases) {
    const Result many = run(8, SIZE_MAX, SIZE_MAX, c.budget);
    EXPECT_EQ(many.error, "");
    EXPECT_EQ(many.outcome.most_in_flight, c.most) << c.budget;
    EXPECT_EQ(many.calls, one.calls) << c.budget;
    EXPECT_TRUE(many.files == one.files) << c.budget;
    EXPECT_EQ(many.outcome.summaries, one.outcome.summaries) << c.budget;
  }
}

// A cancel at a directory's turn ends the run there on any number of threads, even when later
// directories were already analysed: nothing of them is written or told.
TEST_F(ThreadedFleet, CancelEndsTheRunAtTheSameDirectory) {
  const Result one = run(1, 3);
  ASSERT_TRUE(one.outcome.cancelled);
  EXPECT_EQ(one.outcome.pages.size(), 2u);  // a-busy and c-broken; b-quiet was skipped
  for (const std::size_t threads : {2u, 4u}) {
    const Result many = run(threads, 3);
    EXPECT_TRUE(many.outcome.cancelled);
    EXPECT_EQ(many.calls, one.calls) << threads << " threads";
    EXPECT_TRUE(many.files == one.files) << threads << " threads";
  }
}

// A directory whose page cannot be written ends the run with that failure; the directories
// before it are written, none after it, and the same was told, on any number of threads.
TEST_F(ThreadedFleet, FailureEndsTheRunAtTheSameDirectory) {
  t.write("d-large/analysis.html/keep", "");  // a folder in the page's place
  const Result one = run(1);
  EXPECT_NE(one.error, "");
  EXPECT_EQ(one.files.size(), 4u);  // a-busy and c-broken
  for (const std::size_t threads : {2u, 4u}) {
    const Result many = run(threads);
    EXPECT_EQ(many.error, one.error);
    EXPECT_EQ(many.calls, one.calls) << threads << " threads";
    EXPECT_TRUE(many.files == one.files) << threads << " threads";
  }
}

// An observer that throws at a directory's turn (on whichever thread finished the directory
// before it) ends the run with its exception, as on one thread: the process goes on.
TEST_F(ThreadedFleet, ObserverFailureEndsTheRunAtTheSameDirectory) {
  const Result one = run(1, SIZE_MAX, 3);
  EXPECT_EQ(one.error, "observer failed");
  EXPECT_EQ(one.files.size(), 4u);  // a-busy and c-broken
  for (const std::size_t threads : {2u, 4u}) {
    const Result many = run(threads, SIZE_MAX, 3);
    EXPECT_EQ(many.error, one.error);
    EXPECT_EQ(many.calls, one.calls) << threads << " threads";
    EXPECT_TRUE(many.files == one.files) << threads << " threads";
  }
}

TEST(PageNameProblem, OnlyPlainNamesThatReplaceNothing) {
  const std::vector<std::string> good_names = {
      "analysis.html", "report.htm",        "page",
      ".hidden",       "a.log.html",        "x.json.html",
      "summary.htm",   "LOCALINF.XML.html", std::string(250, 'p') + ".html"};
  for (const std::string& good : good_names)
    EXPECT_EQ(page_name_problem(good), std::nullopt) << good;
  const std::pair<std::string, std::string> bad[] = {
      {"", "expected a file name, not an empty one"},
      {".", "'.' is not a file name: the page is written into each log folder"},
      {"..", "'..' is not a file name: the page is written into each log folder"},
      {"../escape.html",
       "'../escape.html' is not a file name: the page is written into each "
       "log folder"},
      {"/tmp/x.html",
       "'/tmp/x.html' is not a file name: the page is written into each log "
       "folder"},
      {"messages.log", "'messages.log' would be read as a log file"},
      {"A.Log", "'A.Log' would be read as a log file"},
      {"localinf.xml", "'localinf.xml' would replace the port-label file"},
      {"Summary.HTML", "'Summary.HTML' would be replaced by the fleet summary"},
      {"x.json", "'x.json' would be replaced by its own record, x.json"},
      {"x.JSON", "'x.JSON' would be replaced by its own record, x.json"},
      {std::string(256, 'p'), "'" + std::string(256, 'p') +
                                  "' is longer than a file name may be (255 bytes, with the "
                                  "record's name)"},
      {std::string(252, 'p'), "'" + std::string(252, 'p') +
                                  "' is longer than a file name may be (255 bytes, with the "
                                  "record's name)"},
  };
  for (const auto& [name, problem] : bad) EXPECT_EQ(page_name_problem(name), problem) << name;
}

TEST_F(AnalyzeFleet, UnusablePageNameIsRefusedBeforeAnything) {
  RecordingObserver observer;
  EXPECT_THROW(analyze_fleet(RunRequest{t.path(), {}, "2024-05-01.log", false}, observer),
               std::invalid_argument);
  EXPECT_TRUE(observer.calls.empty());
  EXPECT_EQ(slurp(t.path() / "b-busy/2024-05-01.log"), kEventfulLog);
}

TEST(RecordNameFor, ExtensionReplacedOrAppended) {
  const std::pair<const char*, const char*> cases[] = {
      {"analysis.html", "analysis.json"},
      {"report.htm", "report.json"},
      {"page", "page.json"},
      {"a.b.html", "a.b.json"},
  };
  for (const auto& [page, record] : cases) EXPECT_EQ(record_name_for(page), record) << page;
}

}  // namespace
}  // namespace quorvane
