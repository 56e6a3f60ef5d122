// The memory an event list takes: reads every .log file of a folder as the pipeline does (one
// arena per file, events appended to one list in file order), then prints the events, the heap
// the list holds (glibc's count of bytes in use before and after, the list's unused capacity
// given back first) and the bytes per event.
//   event_memory FOLDER
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "classify/classifier.h"
#include "core/log_event.h"
#include "core/log_text.h"
#include "intake/log_line.h"

namespace {

std::uint64_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvane;
  namespace fs = std::filesystem;
  if (argc != 2) {
    std::fprintf(stderr, "usage: event_memory FOLDER\n");
    return 2;
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(argv[1]))
    if (entry.path().extension() == ".log") files.push_back(entry.path());
  std::sort(files.begin(), files.end());

  const std::uint64_t before = heap_in_use();
  std::vector<LogEvent> events;
  std::uint64_t lines = 0;
  for (const fs::path& path : files) {
    EventArena arena;
    LogTextReader reader(path);
    const std::string name = path.filename().string();
    std::string_view line;
    std::int64_t number = 0;
    while (reader.next(line)) {
      ++number;
      ++lines;
      const auto parsed = parse_line(line);
      if (!parsed) continue;
      classify_event_into(events, arena, parsed->timestamp, parsed->level, parsed->module,
                          parsed->message, name, number);
    }
  }
  events.shrink_to_fit();
  const std::uint64_t held = heap_in_use() - before;
  const double per_event =
      events.empty() ? 0.0 : static_cast<double>(held) / static_cast<double>(events.size());
  std::printf(
      "files %zu  lines %llu  events %zu  heap held %.1f MB  %.1f bytes/event  "
      "(the event itself %zu bytes)\n",
      files.size(), static_cast<unsigned long long>(lines), events.size(),
      static_cast<double>(held) / 1e6, per_event, sizeof(LogEvent));
  return 0;
}
