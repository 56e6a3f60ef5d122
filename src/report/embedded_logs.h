// Embedding the log files in the report page.
//
// Each listed log file goes into the page gzip-compressed (one member, level 1) and
// Base64-encoded, as the text the log reader sees (see LogTextReader): undecodable bytes become
// U+FFFD, and CR LF and a lone CR become LF. Line N in the page's viewer is then the line N
// that a source reference names. The text is compressed in chunks (see gzip_chunks.h), each
// Base64-encoded as soon as it is compressed, so a file's entry is held as the page will carry
// it and is never joined. Beyond a set amount per directory the pieces go to a spill file
// beside the page rather than into memory, so they do not add up with the analysis's events.
// The text comes from the pipeline's own reader as it reads (LogEmbedder): each file is read
// once, for the analysis and the page together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/pipeline.h"
#include "core/atomic_file.h"
#include "core/log_text.h"
#include "core/spill_file.h"
#include "core/task_pool.h"

namespace quorvane {

// One file's entry: the Base64 text of its gzip member, in pieces that join into it. No
// pieces for a file that could not be read.
struct EmbeddedLog {
  // Text held in memory, or a range of the spill file.
  struct Piece {
    std::string text;
    bool spilled = false;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t size() const { return spilled ? length : text.size(); }
  };
  std::vector<Piece> pieces;
  std::shared_ptr<const SpillFile> spill;  // holds the spilled pieces

  std::size_t size() const;
  std::string joined() const;
};

// The embedded log map: file name -> Base64 of the gzip member, in listing order; an empty
// text for a file that could not be read.
class EmbeddedLogs {
 public:
  void add(std::string_view name, EmbeddedLog log);
  std::size_t size() const { return entries_.size(); }
  // The entry at this place of the listing.
  const EmbeddedLog& at(std::size_t index) const { return entries_.at(index).log; }
  // The spill file that holds spilled pieces of the entries (one embedder's, shared by all),
  // or none.
  std::shared_ptr<const SpillFile> spill() const;

  // Length of the JSON text.
  std::size_t json_size() const;
  // The map as JSON on one line: {"name": "H4sI...", "other.log": ""}. Non-ASCII characters
  // of names are written as \u escapes, and so are <, > and &, so the text can stand inside a
  // script element. The pieces refer to this map, appended to out in order.
  void json_pieces(std::vector<ContentPiece>& out) const;

 private:
  struct Entry {
    std::string key;  // the name as a JSON string, quotes included
    EmbeddedLog log;
  };
  std::vector<Entry> entries_;
};

// Embeds the files of one directory from the blocks of text the pipeline's readers hand out,
// while the reading goes on: it watches analyze_directory read the files (as its observer, or
// fed by the run's), and compresses each block as a task of the pool (on the calling thread
// when there is none, or it has a single thread). Several files may be read at once, each
// told about from the thread that reads it.
class LogEmbedder : public DirectoryObserver {
 public:
  // Where the pieces go once more than keep_in_memory bytes of them are held: a spill file in
  // spill_dir (none without a folder, or when the file cannot be made or written). Held in
  // memory, the pieces are fresh storage that faults in page by page and is given back after the
  // page is written; the spill file costs the kernel one copy in and one copy out, which is
  // cheaper beyond a few megabytes. Small directories keep theirs in memory and make no file.
  struct Spill {
    std::filesystem::path dir;
    std::size_t keep_in_memory = 2u << 20;
  };
  // At most max_pending blocks wait for compression at once; text() waits beyond, helping with
  // compression work only.
  LogEmbedder(TaskPool* pool, Spill spill, std::size_t max_pending = 4);
  // Without a spill file.
  explicit LogEmbedder(TaskPool* pool) : LogEmbedder(pool, Spill{}) {}
  // Waits for the tasks still compressing.
  ~LogEmbedder() override;
  LogEmbedder(const LogEmbedder&) = delete;
  LogEmbedder& operator=(const LogEmbedder&) = delete;

  // The file at this place of the listing is about to be read.
  void begin_file(std::size_t index) override;
  // The next block of its text.
  void text(std::size_t index, std::shared_ptr<const TextBlock> block) override;
  // The file was read to its end (complete) or failed part way.
  void end_file(std::size_t index, bool complete) override;

  // Closes each listed file's member once its last chunk is compressed, telling progress, when
  // given, "    Compressing log file {i}/{n}: {name} ({size} MB)..." for each, with the size
  // the listing took; gives the map of the listed files. A file never begun, or not completed,
  // gets an empty entry. Throws the first failure of a compression.
  EmbeddedLogs finish(const LogListing& listing,
                      const std::function<void(std::string_view)>& progress = nullptr);

 private:
  struct Chunk;
  struct File;
  void compress(Chunk& chunk);
  void wait_until_pending_at_most(std::size_t n);
  File& file_at(std::size_t index);

  // The spill file for a piece of this size, when it no longer fits in memory.
  SpillFile* spill_for(std::size_t size);

  TaskPool* pool_;
  Spill spill_options_;
  std::size_t max_pending_;
  std::shared_ptr<SpillFile> spill_;
  bool spill_failed_ = false;                 // with spill_, guarded by mutex_
  std::size_t held_ = 0;                      // bytes of pieces in memory, guarded by mutex_
  std::vector<std::unique_ptr<File>> files_;  // by listing index; null when never begun
  std::mutex mutex_;  // guards files_ (not the files), pending_, failure_ and the spill
  std::size_t pending_ = 0;
  std::exception_ptr failure_;
};

// The listed files embedded as a run embeds them, for pages of results made by hand (tests and
// tools): the pipeline reads them and hands each block to a LogEmbedder, on the calling
// thread; the analysis it makes on the way is dropped.
EmbeddedLogs embed_listed_files(const LogListing& listing,
                                const std::function<void(std::string_view)>& progress = nullptr);

}  // namespace quorvane
