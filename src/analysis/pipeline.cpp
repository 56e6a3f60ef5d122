#include "analysis/pipeline.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "classify/classifier.h"
#include "classify/log_collection_filter.h"
#include "core/input_file.h"
#include "core/log_event.h"
#include "core/log_text.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/text.h"
#include "intake/log_files.h"
#include "intake/log_line.h"

namespace quorvane {
namespace fs = std::filesystem;

namespace {

std::string failure_reason(const std::system_error& e) {
  return e.code().message();
}

// The real era as a half-open range of time points, so the per-line test is two comparisons.
struct RealRange {
  Timestamp begin = *make_timestamp({CLOCK_SYNC_YEAR, 1, 1, 0, 0, 0, 0});
  Timestamp end = *make_timestamp({CLOCK_PRESYNC_ERA_MIN, 1, 1, 0, 0, 0, 0});
  bool contains(Timestamp ts) const { return ts >= begin && ts < end; }
};

struct ReadState {
  const std::optional<Timestamp>& time_start;
  const std::optional<Timestamp>& time_end;
  std::vector<LogEvent>& events;
  DirectoryObserver* observer;
  std::size_t index;  // the file's place in the listing
  const std::shared_ptr<BlockPool>& blocks;
  std::int64_t dropped = 0;
};

// Reads one file to its end, but no further than meta.size, the size it was announced with
// (a log still being written to grows meanwhile), into meta and the event list, handing its
// text to the observer; throws on a reading failure.
void read_log_file(const fs::path& path, const std::string& name, ReadState& state,
                   FileMeta& meta) {
  static const RealRange kReal;
  const bool window = state.time_start.has_value() || state.time_end.has_value();
  LogTextReader::BlockSink blocks;
  if (DirectoryObserver* observer = state.observer)
    blocks = [observer, index = state.index](std::shared_ptr<const TextBlock> block) {
      observer->text(index, std::move(block));
    };
  LogTextReader reader(path, std::move(blocks));
  reader.limit_to(meta.size);
  reader.take_blocks_from(state.blocks);
  std::string_view line;
  const std::size_t events_before = state.events.size();
  // The file's events keep their texts in blocks of their own.
  EventArena arena;
  while (reader.next(line)) {
    ++meta.line_count;
    const std::optional<LogLine> parsed = parse_line(line);
    if (!parsed) continue;
    const Timestamp ts = parsed->timestamp;
    if (!meta.first_ts) meta.first_ts = ts;
    meta.last_ts = ts;
    const bool real = kReal.contains(ts);
    if (real) {
      if (!meta.first_real_ts) meta.first_real_ts = ts;
      meta.last_real_ts = ts;
      if (window && ((state.time_start && ts < *state.time_start) ||
                     (state.time_end && ts > *state.time_end))) {
        ++state.dropped;
        continue;
      }
    }
    classify_event_into(state.events, arena, ts, parsed->level, parsed->module, parsed->message,
                        name, meta.line_count);
  }
  for (std::size_t i = events_before; i < state.events.size(); ++i) {
    if (state.events[i].event_type == EventType::boot) {
      meta.has_boot = true;
      break;
    }
  }
}

// What reading one file gave: its metadata, its events (when not read straight into the
// directory's list), the lines the time window dropped, and how it ended.
struct FileRead {
  FileMeta meta;
  std::vector<LogEvent> events;
  std::int64_t dropped = 0;
  bool failed = false;       // reading failed part way: what was read before counts, the file not
  std::string failure;       // why
  std::exception_ptr error;  // what else ended it (memory, the observer), thrown in its turn
};

// Reads file i of the listing, its events appended to `events`. A reading failure is noted in
// read; anything else propagates.
void read_file(const LogListing& listing, std::size_t i, const TimeWindow& window,
               DirectoryObserver* observer, DirectoryObserver& tell,
               const std::shared_ptr<BlockPool>& blocks, std::vector<LogEvent>& events,
               FileRead& read) {
  const LogListing::File& file = listing.files[i];
  read.meta.size = file.size;
  tell.begin_file(i);
  ReadState state{window.start, window.end, events, observer, i, blocks};
  try {
    read_log_file(file.path, file.name, state, read.meta);
  } catch (const std::system_error& e) {
    // Opening and reading fail with system errors; anything else (running out of memory
    // above all) is not a property of the file and ends the analysis.
    read.dropped = state.dropped;
    tell.end_file(i, false);
    read.failed = true;
    read.failure = failure_reason(e);
    return;
  }
  read.dropped = state.dropped;
  tell.end_file(i, true);
}

// The files of one directory read side by side, each as a part of the calling task, at most a
// window of them started and not yet taken, and taken in the listing's order.
class SideBySideReading {
 public:
  SideBySideReading(const LogListing& listing, const TimeWindow& window,
                    DirectoryObserver* observer, DirectoryObserver& tell,
                    const ReadingOptions& options)
      : listing_(listing),
        window_(window),
        observer_(observer),
        tell_(tell),
        options_(options),
        pool_(*options.tasks),
        owner_(options.owner ? options.owner : this),
        in_flight_limit_(options.files_in_flight > 0 ? options.files_in_flight
                                                     : pool_.threads() + 1),
        slots_(listing.files.size()) {}

  // Every file started has ended before the reading's state goes.
  ~SideBySideReading() {
    stop_after(0);
    pool_.help_until(
        [this] {
          std::lock_guard lock(mutex_);
          return running_ == 0;
        },
        TaskPool::Urgency::part, owner_);
  }
  SideBySideReading(const SideBySideReading&) = delete;
  SideBySideReading& operator=(const SideBySideReading&) = delete;

  // The reading of file i, once it has ended, helping with it and the files after it
  // meanwhile; throws what ended it other than a reading failure. Files are taken in order,
  // each once, and given back with release().
  FileRead& take(std::size_t i) {
    start_more();
    Slot& slot = *slots_[i];
    pool_.help_until(
        [&slot, this] {
          std::lock_guard lock(mutex_);
          return slot.ended;
        },
        TaskPool::Urgency::part, owner_);
    if (slot.read.error) std::rethrow_exception(slot.read.error);
    return slot.read;
  }

  // Lets go of file i's reading, making room for the next file.
  void release(std::size_t i) {
    // The file's list of events serves a later file: its memory is touched already, where a
    // fresh list of that size would cost a page fault for each 4 KiB.
    std::vector<LogEvent> events = std::move(slots_[i]->read.events);
    slots_[i].reset();
    --in_flight_;
    events.clear();
    spare_events_.push_back(std::move(events));
  }

 private:
  struct Slot {
    FileRead read;
    bool ended = false;  // guarded by mutex_
  };

  void stop_after(std::size_t i) {
    std::size_t now = stop_after_.load();
    while (i < now && !stop_after_.compare_exchange_weak(now, i)) {
    }
  }

  // Starts the next files in the listing, those that can be read, up to the window.
  void start_more() {
    const std::size_t n = listing_.files.size();
    for (; next_ < n && in_flight_ < in_flight_limit_; ++next_) {
      if (listing_.files[next_].error) continue;
      slots_[next_] = std::make_unique<Slot>();
      if (!spare_events_.empty()) {
        slots_[next_]->read.events = std::move(spare_events_.back());
        spare_events_.pop_back();
      }
      const std::size_t i = next_;
      {
        std::lock_guard lock(mutex_);
        ++running_;
      }
      ++in_flight_;
      try {
        pool_.submit([this, i] { read_part(i); }, TaskPool::Urgency::part, owner_);
      } catch (...) {
        std::lock_guard lock(mutex_);
        --running_;
        throw;
      }
    }
  }

  // The part that reads file i. Never throws: what ends it is the file's, thrown in its turn.
  void read_part(std::size_t i) noexcept {
    Slot& slot = *slots_[i];
    if (i > stop_after_.load()) {
      slot.read.error = std::make_exception_ptr(std::runtime_error("reading stopped"));
    } else {
      try {
        const auto bytes = static_cast<std::size_t>(listing_.files[i].size);
        // Room for one event per 256 bytes, as for the whole list: see analyze_directory.
        try {
          slot.read.events.reserve(std::min<std::size_t>(bytes / 256, 4'000'000));
        } catch (const std::bad_alloc&) {
        }
        read_file(listing_, i, window_, observer_, tell_, options_.blocks, slot.read.events,
                  slot.read);
      } catch (...) {
        slot.read.error = std::current_exception();
      }
      // Once a file fails beyond reading, the directory's analysis ends there: no file after
      // it is worth reading.
      if (slot.read.error) stop_after(i);
    }
    // The reading may end as soon as the last part has ended: only the pool is used after.
    TaskPool& pool = pool_;
    {
      std::lock_guard lock(mutex_);
      slot.ended = true;
      --running_;
    }
    pool.notify();
  }

  const LogListing& listing_;
  const TimeWindow& window_;
  DirectoryObserver* observer_;
  DirectoryObserver& tell_;
  const ReadingOptions& options_;
  TaskPool& pool_;
  const void* owner_;
  const std::size_t in_flight_limit_;
  std::vector<std::unique_ptr<Slot>> slots_;
  // The taking thread's own state.
  std::size_t next_ = 0;                             // the next file to start
  std::size_t in_flight_ = 0;                        // started and not yet released
  std::vector<std::vector<LogEvent>> spare_events_;  // emptied lists of released files
  std::mutex mutex_;                                 // guards the slots' ended and running_
  std::size_t running_ = 0;                          // started and not yet ended
  // Files after this place are no longer read.
  std::atomic<std::size_t> stop_after_{std::numeric_limits<std::size_t>::max()};
};

// Drops the sessions that lie wholly outside the time window, and those without any real time.
std::vector<Session> sessions_in_window(std::vector<Session> sessions,
                                        const std::optional<Timestamp>& time_start,
                                        const std::optional<Timestamp>& time_end) {
  std::vector<Session> kept;
  for (auto& s : sessions) {
    if (!s.first_real_timestamp && !s.last_real_timestamp) continue;
    if (time_start && s.last_real_timestamp && *s.last_real_timestamp < *time_start) continue;
    if (time_end && s.first_real_timestamp && *s.first_real_timestamp > *time_end) continue;
    kept.push_back(std::move(s));
  }
  return kept;
}

}  // namespace

std::vector<std::string> LogListing::names() const {
  std::vector<std::string> out;
  out.reserve(files.size());
  for (const File& f : files) out.push_back(f.name);
  return out;
}

std::uint64_t LogListing::bytes() const {
  std::uint64_t n = 0;
  for (const File& f : files)
    if (!f.error) n += static_cast<std::uint64_t>(f.size);
  return n;
}

LogListing list_log_files(const fs::path& dgx_dir) {
  return list_log_files(dgx_dir, select_log_files(dgx_dir));
}

LogListing list_log_files(const fs::path& dgx_dir, const std::vector<std::string>& names) {
  LogListing listing;
  listing.dir = dgx_dir;
  listing.files.reserve(names.size());
  for (const std::string& name : names) {
    LogListing::File& file = listing.files.emplace_back();
    file.name = name;
    // A link is read only when what it leads to lies inside the directory.
    file.path = path_within(dgx_dir, platform::path_from_utf8(name), file.error);
    if (file.error) continue;
    // The size, like a directory listing's, is defined for every kind of entry, so a folder
    // named like a log file gets as far as the reading warning.
    file.size = platform::entry_size(file.path, file.error);
    if (file.error) file.size = 0;
  }
  return listing;
}

std::optional<AnalysisResults> analyze_directory(const fs::path& dgx_dir, const TimeWindow& window,
                                                 DirectoryObserver* observer) {
  return analyze_directory(list_log_files(dgx_dir), window, observer);
}

std::optional<AnalysisResults> analyze_directory(const LogListing& listing,
                                                 const TimeWindow& window,
                                                 DirectoryObserver* observer,
                                                 const ReadingOptions& reading) {
  DirectoryObserver silent;
  DirectoryObserver& tell = observer ? *observer : silent;
  const auto progress = [&tell](const std::string& text) { tell.progress(text); };
  const auto warning = [&tell](const std::string& text) { tell.warning(text); };
  const std::optional<Timestamp>& time_start = window.start;
  const std::optional<Timestamp>& time_end = window.end;
  const fs::path& dgx_dir = listing.dir;
  if (listing.files.empty()) return std::nullopt;
  const std::vector<std::string> log_files = listing.names();

  AnalysisResults results;
  results.dir_name = dir_name_of(dgx_dir);
  results.dgx_dir = dgx_dir;
  results.log_files = log_files;
  if (window.active()) results.time_filter = window;

  const std::size_t n = log_files.size();
  progress("  Analyzing " + results.dir_name + ": " + std::to_string(n) + " log files");

  std::vector<LogEvent> events;
  // Room for one event per 256 bytes of log, up to a few million events: growing a vector of
  // millions of events step by step costs more than the reading. Untouched capacity takes
  // address space, not memory, and when even that is short the list simply grows as it goes.
  const auto total_bytes = static_cast<std::int64_t>(listing.bytes());
  try {
    events.reserve(static_cast<std::size_t>(std::min<std::int64_t>(total_bytes / 256, 4'000'000)));
  } catch (const std::bad_alloc&) {
  }
  std::int64_t filtered_out = 0;
  // Takes file i's reading into the directory's results and tells how it ended.
  const auto took = [&](std::size_t i, FileRead& read) {
    filtered_out += read.dropped;
    const std::string& name = listing.files[i].name;
    if (read.failed) {
      warning("    Warning: Error reading " + name + ": " + read.failure);
      return;
    }
    results.file_meta.set(name, read.meta);
    tell.file_done();
  };
  const bool side_by_side = reading.tasks != nullptr && reading.tasks->threads() > 1;
  std::optional<SideBySideReading> parts;
  if (side_by_side) parts.emplace(listing, window, observer, tell, reading);
  for (std::size_t i = 0; i < n; ++i) {
    const LogListing::File& file = listing.files[i];
    const std::string& name = file.name;
    if (file.error) {
      // A link leading outside, or a file that vanished after the directory was listed: passed
      // over like any unreadable file.
      warning("    Warning: Error reading " + name + ": " + file.error.message());
      continue;
    }
    progress("    Parsing file " + std::to_string(i + 1) + "/" + std::to_string(n) + ": " + name +
             " (" + fixed_decimals(static_cast<double>(file.size) / 1048576.0, 1) + " MB)...");
    if (!parts) {
      FileRead read;
      read_file(listing, i, window, observer, tell, reading.blocks, events, read);
      took(i, read);
      continue;
    }
    FileRead& read = parts->take(i);
    // The events of a file that failed part way count, as they would read in turn.
    events.insert(events.end(), std::make_move_iterator(read.events.begin()),
                  std::make_move_iterator(read.events.end()));
    took(i, read);
    parts->release(i);
  }
  parts.reset();

  std::int64_t lines = 0;
  for (const auto& [file, meta] : results.file_meta) lines += meta.line_count;
  std::string note;
  if (filtered_out > 0) note = " (" + std::to_string(filtered_out) + " filtered out)";
  progress("    Parsed " + with_thousands(lines) + " lines, " +
           with_thousands(static_cast<std::int64_t>(events.size())) + " events from " +
           std::to_string(n) + " files" + note);
  if (events.empty()) return std::nullopt;

  // Mark the I2C noise that collecting the logs provoked; later stages leave it out.
  const int marked = filter_log_collection_i2c(events);
  if (marked > 0)
    progress("    (" + std::to_string(marked) + " I2C errors from log collection excluded)");

  // Cut the logs into sessions between boots.
  progress("    Building sessions...");
  std::vector<Session> sessions = build_sessions(events, results.file_meta, log_files);

  // Keep the sessions that overlap the time window.
  if ((time_start || time_end) && !sessions.empty()) {
    const std::size_t before = sessions.size();
    sessions = sessions_in_window(std::move(sessions), time_start, time_end);
    const std::size_t dropped = before - sessions.size();
    if (dropped > 0)
      progress("    (" + std::to_string(dropped) +
               (dropped == 1 ? " session outside time range excluded)"
                             : " sessions outside time range excluded)"));
  }

  // Read the switcher's identity and configuration from the console captures.
  progress("    Parsing shell and master output...");
  // The captures are log files, warned about above when they lead outside; the port-label file
  // is read here only, and its parser, like theirs, passes such a link over as unreadable.
  {
    std::error_code link_error;
    path_within(dgx_dir, kPortLabelFile, link_error);
    if (link_error == outside_folder_error())
      warning("    Warning: Error reading " + std::string(kPortLabelFile) + ": " +
              link_error.message());
  }
  results.shell_config = parse_shell_output(dgx_dir);
  results.master_data = parse_master_output(dgx_dir);
  results.localinf = parse_localinf(dgx_dir);
  results.device_name = results.master_data.device_name;

  // Condense the events into per-system, per-board and per-port health.
  progress("    Analyzing patterns...");
  results.system_info = extract_system_info(events);
  results.bcpu_health = analyze_bcpu_health(events);
  results.edid_analysis = analyze_edid(events);
  results.i2c_cascades = detect_i2c_cascades(events, results.file_meta);
  results.error_summary = summarize_errors(events);

  // Turn what was found into prioritised findings.
  progress("    Generating findings...");
  results.findings =
      generate_findings(sessions, results.bcpu_health, results.edid_analysis, results.i2c_cascades,
                        results.error_summary, events, results.shell_config);

  // Lay the notable events out in time.
  progress("    Building event timeline...");
  results.timeline_events = build_timeline_events(events, sessions, results.i2c_cascades);

  results.sessions = std::move(sessions);
  return results;
}

}  // namespace quorvane
