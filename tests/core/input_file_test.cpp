#include "core/input_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/line_reader.h"
#include "core/log_text.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

void append(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::app);
  out << bytes;
}

std::string numbered_lines(int from, int to) {
  std::string text;
  for (int i = from; i < to; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

// Each way of reading a file, from an opened reader to the text it gives. `grow` runs after
// the file is opened and before anything is read.
struct Reading {
  const char* name;
  std::function<std::string(const fs::path&, std::int64_t limit, const std::function<void()>& grow)>
      read;
};

const std::vector<Reading>& readings() {
  static const std::vector<Reading> all = {
      {"InputFile::read",
       [](const fs::path& p, std::int64_t limit, const std::function<void()>& grow) {
         InputFile file(p);
         file.limit_to(limit);
         grow();
         std::string text;
         char buf[7];  // small reads, so the end is met part way through one
         for (std::size_t n; (n = file.read(buf, sizeof buf)) > 0;) text.append(buf, n);
         return text;
       }},
      {"InputFile::read_at",
       [](const fs::path& p, std::int64_t limit, const std::function<void()>& grow) {
         InputFile file(p);
         file.limit_to(limit);
         grow();
         std::string text(1 << 16, '\0');
         text.resize(file.read_at(text.data(), text.size(), 0));
         char beyond = 0;
         EXPECT_EQ(file.read_at(&beyond, 1, text.size()), 0u);
         return text;
       }},
      {"LineReader",
       [](const fs::path& p, std::int64_t limit, const std::function<void()>& grow) {
         LineReader reader(p, 16);
         (void)limit;  // its callers announce nothing: the size when opened is the end
         grow();
         std::string text;
         std::string_view line;
         while (reader.next(line)) text += std::string(line) + "\n";
         return text;
       }},
      {"LogTextReader",
       [](const fs::path& p, std::int64_t limit, const std::function<void()>& grow) {
         std::string text;
         LogTextReader reader(
             p, [&](std::shared_ptr<const TextBlock> b) { text += b->text(); }, 16);
         reader.limit_to(limit);
         grow();
         std::string_view line;
         while (reader.next(line)) {
         }
         return text;
       }},
  };
  return all;
}

// A log still being written to is read as far as it reached when it was opened: what is
// appended afterwards, however much, is not read.
TEST(InputFile, GrowingFileIsReadAsFarAsItReachedWhenOpened) {
  for (const Reading& r : readings()) {
    testing::TempDir t;
    const std::string first = numbered_lines(0, 40);
    const auto p = t.write("growing.log", first);
    const std::string text = r.read(p, INT64_MAX, [&] { append(p, numbered_lines(40, 5000)); });
    EXPECT_EQ(text.size(), first.size()) << r.name;
    EXPECT_TRUE(text == first) << r.name;
  }
}

// A limit below the size when opened (the size the run announced) ends the reading there; one
// above it changes nothing.
TEST(InputFile, LimitEndsTheReadingBeforeTheSizeWhenOpened) {
  for (const Reading& r : readings()) {
    if (std::string(r.name) == "LineReader") continue;
    testing::TempDir t;
    const std::string all = numbered_lines(0, 40);
    const auto p = t.write("x.log", all);
    EXPECT_EQ(r.read(p, 70, [] {}), all.substr(0, 70)) << r.name;
    EXPECT_EQ(r.read(p, 0, [] {}), "") << r.name;
    EXPECT_EQ(r.read(p, 1 << 20, [] {}), all) << r.name;
  }
}

// A file cut short while it is read ends where it now ends, with the bytes it still holds.
TEST(InputFile, ShrinkingFileEndsWhereItEnds) {
  for (const Reading& r : readings()) {
    testing::TempDir t;
    const std::string all = numbered_lines(0, 400);
    const auto p = t.write("shrinking.log", all);
    const std::size_t cut = all.find("line 200\n");
    const std::string text = r.read(p, INT64_MAX, [&] { fs::resize_file(p, cut); });
    EXPECT_EQ(text, all.substr(0, cut)) << r.name;
  }
}

// A folder opened where one is allowed still fails at its first read, limit or none.
TEST(InputFile, FolderStillFailsAtItsFirstRead) {
  testing::TempDir t;
  InputFile folder(t.path(), /*allow_folder=*/true);
  folder.limit_to(0);
  char c = 0;
  EXPECT_THROW(folder.read(&c, 1), std::system_error);
}

// Links among a log folder's entries: read where they lead inside the folder, refused where
// they lead outside it, however many links the way takes.
TEST(PathWithin, LinksAreFollowedOnlyInsideTheFolder) {
  QUORVANE_POSIX_ONLY(testing::kNoLinks);
  testing::TempDir t;
  const fs::path folder = t.mkdir("logs");
  const auto inside = t.write("logs/sub/kept.txt", "kept");
  const auto outside = t.write("elsewhere/secret.txt", "secret");
  t.write("logs/plain.log", "plain");
  fs::create_symlink(inside, folder / "inside.log");
  fs::create_symlink("sub/kept.txt", folder / "relative.log");
  fs::create_symlink(outside, folder / "outside.log");
  fs::create_symlink("../elsewhere/secret.txt", folder / "up.log");
  fs::create_symlink(folder / "missing", folder / "dangling.log");
  fs::create_symlink(outside, folder / "hop");
  fs::create_symlink(folder / "hop", folder / "chain.log");  // inside, then out
  fs::create_symlink(inside, t.path() / "elsewhere" / "back");
  fs::create_symlink(t.path() / "elsewhere" / "back", folder / "back.log");  // out, then in
  fs::create_symlink(folder / "loop.log", folder / "loop.log");
  // The folder itself reached through a link: its own links are judged by where it lies.
  fs::create_symlink(folder, t.path() / "linked-logs");

  struct Case {
    fs::path folder;
    const char* name;
    std::string error;  // empty: read, with this content
    std::string content;
  };
  const std::string outside_message = outside_folder_error().message();
  const std::string missing = std::make_error_code(std::errc::no_such_file_or_directory).message();
  const std::string loop = std::make_error_code(std::errc::too_many_symbolic_link_levels).message();
  const std::vector<Case> cases = {
      {folder, "plain.log", "", "plain"},
      {folder, "inside.log", "", "kept"},
      {folder, "relative.log", "", "kept"},
      {folder, "back.log", "", "kept"},
      {t.path() / "linked-logs", "inside.log", "", "kept"},
      {folder, "outside.log", outside_message, ""},
      {folder, "up.log", outside_message, ""},
      {folder, "chain.log", outside_message, ""},
      {t.path() / "linked-logs", "outside.log", outside_message, ""},
      {folder, "dangling.log", missing, ""},
      {folder, "loop.log", loop, ""},
      {folder, "absent.log", "", ""},  // not a link: its own opening tells that it is missing
  };
  EXPECT_EQ(outside_message, "link leads outside the log folder");
  for (const Case& c : cases) {
    std::error_code error;
    const fs::path path = path_within(c.folder, c.name, error);
    EXPECT_EQ(error ? error.message() : "", c.error) << c.name;
    if (c.error.empty() && !c.content.empty()) {
      std::ifstream in(path, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.content) << c.name;
    } else {
      EXPECT_EQ(path, c.folder / c.name) << c.name;
    }
  }
}

}  // namespace
}  // namespace quorvane
