// The names under which a report page shows its log files and keys them in its embedded map.
//
// Text in a page is UTF-8, so a file name is shown decoded, with U+FFFD for each undecodable
// byte sequence. Names that differ only in such bytes would then look alike, share one entry
// of the embedded map and send their links to the same file. So every file the page lists
// gets a page name of its own:
//   - a name that is valid UTF-8 is its own page name;
//   - any other name is shown decoded, and when that text is already the page name of a
//     listed file (every valid name counts, and the undecodable names before it in list
//     order), " (2)", " (3)", ... goes before its extension ("a\uFFFD (2).log"), the smallest
//     number that gives a name no listed file has.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvane {

class LogNames {
 public:
  explicit LogNames(const std::vector<std::string>& files);
  // The page name of a listed file; any other name decoded (no entry has it either way).
  std::string of(std::string_view file) const;

 private:
  std::unordered_map<std::string, std::string> renamed_;  // undecodable name -> page name
};

// While one is alive, source links on this thread name their files by the given page names:
// the report generator holds one while it writes a page's sections. Without one, a link's file
// name is only decoded.
class PageLogNames {
 public:
  explicit PageLogNames(const LogNames& names);
  ~PageLogNames();
  PageLogNames(const PageLogNames&) = delete;
  PageLogNames& operator=(const PageLogNames&) = delete;

 private:
  const LogNames* previous_;
};

// The page name of a file for the page being written (see PageLogNames).
std::string page_log_name(std::string_view file);

}  // namespace quorvane
