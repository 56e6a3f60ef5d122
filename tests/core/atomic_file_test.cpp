#include "core/atomic_file.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "core/platform.h"
#include "core/spill_file.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::set<std::string> entries_of(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.insert(platform::utf8_of(e.path().filename()));
  return names;
}

#if !defined(_WIN32)
// The files this process holds open that were removed from their folder.
std::size_t open_removed_files() {
  std::size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(e.path(), ec);
    if (!ec && target.string().ends_with(" (deleted)")) ++n;
  }
  return n;
}
#endif

// A held file is replaced as any other, the new content in place and no file left beside it;
// its storage is kept until the hold is let go. Nothing is held where there is no regular
// file, and a pipe does not keep the hold waiting.
TEST(ReplacedFile, HeldUntilLetGoAndNothingElseHeld) {
  QUORVANE_POSIX_ONLY("an open file cannot be replaced on Windows: nothing is held there");
#if !defined(_WIN32)
  testing::TempDir t;
  const auto p = t.path() / "analysis.html";
  write_file_atomically(p, std::string(1 << 20, 'o'));
  const std::size_t removed_before = open_removed_files();
  {
    ReplacedFile old(p);
    EXPECT_TRUE(old.held());
    write_file_atomically(p, "new");
    EXPECT_EQ(slurp(p), "new");
    EXPECT_EQ(entries_of(t.path()), std::set<std::string>{"analysis.html"});
    EXPECT_EQ(open_removed_files(), removed_before + 1);
    ReplacedFile moved(std::move(old));
    EXPECT_FALSE(old.held());
    moved.release();
    EXPECT_EQ(open_removed_files(), removed_before);
  }
  // A hold that was not replaced changes nothing.
  { ReplacedFile kept(p); }
  EXPECT_EQ(slurp(p), "new");
  EXPECT_FALSE(ReplacedFile(t.path() / "missing.html").held());
  EXPECT_FALSE(ReplacedFile(t.mkdir("folder.html")).held());
  ASSERT_TRUE(testing::make_fifo(t.path() / "pipe.html"));
  EXPECT_FALSE(ReplacedFile(t.path() / "pipe.html").held());
#endif
}

TEST(WriteFileAtomically, ReplacesContentAndLeavesNoTemporaryFile) {
  testing::TempDir t;
  const auto p = t.path() / "analysis.html";
  write_file_atomically(p, "first");
  write_file_atomically(p, "second, longer");
  EXPECT_EQ(slurp(p), "second, longer");
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(t.path())) (void)e, ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(WriteFileAtomically, FailureKeepsTheOldFile) {
  testing::TempDir t;
  const auto p = t.path() / "out.json";
  write_file_atomically(p, "old");
  // A folder in the place of the target cannot be replaced by a file.
  const auto blocked = t.mkdir("blocked.json");
  EXPECT_THROW(write_file_atomically(blocked, "new"), std::system_error);
  EXPECT_THROW(write_file_atomically(t.path() / "missing" / "x.json", "new"), std::system_error);
  EXPECT_EQ(slurp(p), "old");
  EXPECT_TRUE(std::filesystem::is_directory(blocked));
}

// Texts and ranges of another file (here a spill file, written from several threads at once)
// join in order; more pieces than one writev takes; a range beyond the file's end fails and
// leaves the old file.
TEST(WriteFileAtomically, PiecesOfTextAndOfOtherFiles) {
  for (const StagingFile staging : {StagingFile::unnamed, StagingFile::named}) {
    testing::TempDir t;
    auto owned = std::make_unique<SpillFile>(t.path());
    SpillFile& spill = *owned;
    std::vector<std::string> parts(8);
    std::vector<std::uint64_t> offsets(parts.size());
    std::vector<std::thread> writers;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      parts[i] = std::string(100'000 + i * 7, static_cast<char>('a' + i));
      writers.emplace_back([&, i] { offsets[i] = spill.append(parts[i]); });
    }
    for (auto& w : writers) w.join();
    std::vector<ContentPiece> pieces;
    std::string want;
    for (int k = 0; k < 1500; ++k) {  // beyond IOV_MAX
      pieces.push_back(ContentPiece{"<"});
      want += "<";
    }
    for (std::size_t i = parts.size(); i-- > 0;) {
      pieces.push_back(ContentPiece{"|"});
      pieces.push_back(ContentPiece{{}, &spill, offsets[i] + 1, parts[i].size() - 2});
      want += "|" + parts[i].substr(1, parts[i].size() - 2);
    }
    const auto p = t.path() / "page.html";
    write_file_atomically(p, pieces, staging);
    EXPECT_TRUE(slurp(p) == want);
    EXPECT_EQ(spill.read(offsets[3], 3), parts[3].substr(0, 3));

    pieces.push_back(ContentPiece{{}, &spill, offsets[0], 10'000'000});
    EXPECT_THROW(write_file_atomically(p, pieces, staging), std::system_error);
    EXPECT_TRUE(slurp(p) == want);
    // The spill file has no name (on Windows, none once closed): only the page is in the folder.
    if (!platform::kWindows) {
      EXPECT_EQ(entries_of(t.path()).size(), 1u);
    }
    owned.reset();
    EXPECT_EQ(entries_of(t.path()), std::set<std::string>{"page.html"});
  }
}

// Large content that replaces a file is written out while it is written (texts then go out a
// step at a time): the file holds every piece in order, on both kinds of staging.
TEST(WriteFileAtomically, LargeContentReplacingAFileIsWrittenWhole) {
  for (const StagingFile staging : {StagingFile::unnamed, StagingFile::named}) {
    testing::TempDir t;
    SpillFile spill(t.path());
    const std::string spilled(12'000'000, 's');
    const std::uint64_t at = spill.append(spilled);
    std::vector<std::string> texts;
    for (int i = 0; i < 7; ++i)
      texts.push_back(std::string(5'000'000 + i, static_cast<char>('a' + i)));
    std::vector<ContentPiece> pieces;
    std::string want;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      pieces.push_back(ContentPiece{texts[i]});
      want += texts[i];
      if (i == 3) {
        pieces.push_back(ContentPiece{{}, &spill, at + 5, spilled.size() - 10});
        want += spilled.substr(5, spilled.size() - 10);
      }
    }
    const auto p = t.path() / "page.html";
    write_file_atomically(p, "old page", staging);
    write_file_atomically(p, pieces, staging);
    EXPECT_EQ(std::filesystem::file_size(p), want.size());
    EXPECT_TRUE(slurp(p) == want);
  }
}

TEST(WriteFileAtomically, BothStagingFilesGiveTheSameResult) {
  for (const StagingFile staging : {StagingFile::unnamed, StagingFile::named}) {
    testing::TempDir t;
    // The longest name a file may have: the staging file's name is shortened to fit.
    const auto p = t.path() / (std::string(251, 'r') + ".htm");
    write_file_atomically(p, "old", staging);
    write_file_atomically(p, "new", staging);
    EXPECT_EQ(slurp(p), "new");
    EXPECT_EQ(entries_of(t.path()), std::set<std::string>{platform::utf8_of(p.filename())});
#if !defined(_WIN32)
    // A new file gets the usual permissions, 0666 less the umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const auto perms = std::filesystem::status(p).permissions();
    EXPECT_EQ(static_cast<mode_t>(perms), 0666 & ~mask);
#endif
  }
}

// A process ended by SIGINT or SIGTERM while it writes a large file leaves no staging file
// behind, and the target holds its old content or the whole new one. The child writes the file
// over and over, each write taking a few milliseconds, so that the signals, sent after
// different delays, land at different points of a write.
#if defined(_WIN32)
TEST(WriteFileAtomically, InterruptLeavesNoStagingFile) {
  GTEST_SKIP() << "the test ends a forked child with a signal; Windows has neither (its console "
                  "control handler cannot be sent to a process without a console of its own)";
}
#else
TEST(WriteFileAtomically, InterruptLeavesNoStagingFile) {
  constexpr std::size_t kSize = std::size_t{4} << 20;
  for (const StagingFile staging : {StagingFile::unnamed, StagingFile::named}) {
    for (const int sig : {SIGINT, SIGTERM}) {
      for (const int delay_ms : {0, 4, 15}) {
        testing::TempDir t;
        const auto p = t.path() / "analysis.html";
        const auto other = t.path() / "other.html";
        write_file_atomically(p, "old");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          try {
            const std::string big(kSize, 'n');
            write_file_atomically(other, big, staging);  // memory touched, handlers in place
            (void)!::write(ready[1], "r", 1);
            for (;;) write_file_atomically(p, big, staging);
          } catch (...) {
          }
          ::_exit(3);
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::usleep(static_cast<useconds_t>(delay_ms) * 1000);
        ::kill(child, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const std::string what = "staging " + std::to_string(static_cast<int>(staging)) +
                                 ", signal " + std::to_string(sig) + ", after " +
                                 std::to_string(delay_ms) + " ms";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << what;
        EXPECT_EQ(entries_of(t.path()), (std::set<std::string>{"analysis.html", "other.html"}))
            << what;
        const auto size = std::filesystem::file_size(p);
        EXPECT_TRUE(size == kSize || slurp(p) == "old") << what << ": " << size << " bytes";
      }
    }
  }
}
#endif

// A file-size limit (ulimit -f) that the new content passes fails the write with EFBIG
// instead of ending the process, and leaves the old file and no staging file, whichever
// staging file is used.
#if defined(_WIN32)
TEST(WriteFileAtomically, FileSizeLimitFailsTheWriteAndLeavesNothing) {
  GTEST_SKIP() << "Windows has no file-size limit for a process, nor its signal";
}
#else
TEST(WriteFileAtomically, FileSizeLimitFailsTheWriteAndLeavesNothing) {
  for (const StagingFile staging : {StagingFile::unnamed, StagingFile::named}) {
    testing::TempDir t;
    const auto p = t.path() / "analysis.html";
    write_file_atomically(p, "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child's exit status tells what the write did: 0 failed with EFBIG, 1 failed with
      // another error, 2 did not fail.
      int status = 2;
      const rlimit limit{16384, 16384};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      try {
        write_file_atomically(p, std::string(1 << 20, 'n'), staging);
      } catch (const std::system_error& e) {
        status = e.code() == std::errc::file_too_large ? 0 : 1;
      }
      ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string what = "staging " + std::to_string(static_cast<int>(staging));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << what << ": " << (WIFSIGNALED(status) ? "ended by signal " : "exit status ")
        << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    EXPECT_EQ(entries_of(t.path()), std::set<std::string>{"analysis.html"}) << what;
    EXPECT_EQ(slurp(p), "old") << what;
  }
}
#endif

// A target whose path is a few bytes short of the system's limit is written, although the
// staging name beside it, longer than its own, would pass the limit: it is staged under a
// short name in the same folder.
TEST(WriteFileAtomically, TargetPathNearTheSystemLimit) {
  QUORVANE_POSIX_ONLY(
      "a path of 4,093 bytes lies far beyond Windows' own limit (MAX_PATH), "
      "which the program does not pass");
  for (const StagingFile staging : {StagingFile::unnamed, StagingFile::named}) {
    testing::TempDir t;
    constexpr std::size_t kLength = 4093;
    const std::string name = "analysis.html";
    // Folders of up to 200 bytes, down to where the name completes the path's length.
    const std::size_t dir_length = kLength - 1 - name.size();
    std::filesystem::path dir = t.path();
    while (dir.native().size() < dir_length) {
      const std::size_t left = dir_length - dir.native().size();
      std::size_t component = std::min<std::size_t>(200, left - 1);
      if (left - 1 - component == 1) --component;  // a single byte left no folder could take
      dir /= std::string(component, 'd');
    }
    std::filesystem::create_directories(dir);
    const auto p = dir / name;
    ASSERT_EQ(p.native().size(), kLength);
    // The usual staging name would not fit.
    ASSERT_FALSE(platform::path_fits(dir / ("." + name + ".tmp-XXXXXX")));
    write_file_atomically(p, "old", staging);
    write_file_atomically(p, "new", staging);
    EXPECT_EQ(slurp(p), "new");
    EXPECT_EQ(entries_of(dir), std::set<std::string>{name});
  }
}

}  // namespace
}  // namespace quorvane
