// Embedding the log files in the report page.
//
// Each listed log file goes into the page gzip-compressed (one member, level 1) and
// Base64-encoded, as the text the log reader sees (see LogTextReader): undecodable bytes become
// U+FFFD, and CR LF and a lone CR become LF. Line N in the page's viewer is then the line N
// that a source reference names. The text is compressed in chunks (see gzip_chunks.h), each
// Base64-encoded as soon as it is compressed, so a file's entry is held as the page will carry
// it and is never joined. Beyond a set amount per directory the pieces go to a spill file
// beside the page rather than into memory, so they do not add up with the analysis's events.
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

// Reads one file and embeds it on the calling thread. Throws std::system_error when the file
// cannot be opened or read, and CompressionError when the compressor fails.
EmbeddedLog embed_log_file(const std::filesystem::path& path);

// The embedded log map: file name -> Base64 of the gzip member, in listing order; an empty
// text for a file that could not be read.
class EmbeddedLogs {
 public:
  void add(std::string_view name, EmbeddedLog log);
  std::size_t size() const { return entries_.size(); }

  // Length of the JSON text.
  std::size_t json_size() const;
  // The map as JSON on one line: {"name": "H4sI...", "other.log": ""}. Non-ASCII characters
  // of names are written as \u escapes, and so are <, > and &, so the text can stand inside a
  // script element. The pieces refer to this map, appended to out in order.
  void json_pieces(std::vector<ContentPiece>& out) const;
  // Appends the JSON text; releases each file's pieces once written.
  void append_json(std::string& out);

 private:
  struct Entry {
    std::string key;  // the name as a JSON string, quotes included
    EmbeddedLog log;
  };
  std::vector<Entry> entries_;
};

// Emits the embedding's progress texts for the listed files of a directory:
// "    Compressing log file {i}/{n}: {name} ({size} MB)..." for each file, then
// "    Building report HTML..." after the last. Nothing without a directory path or files.
void report_embedding_progress(const std::filesystem::path& dir,
                               const std::vector<std::string>& names,
                               const std::function<void(std::string_view)>& progress);

// Embeds every listed file of the directory, in order, on the calling thread, with the
// progress texts above before each file and after the last. A file that cannot be opened or
// read, or a link that leads outside the directory (not followed), gets an empty entry; any
// other failure propagates. An empty directory path gives an
// empty map and no message.
EmbeddedLogs embed_log_files(const std::filesystem::path& dir,
                             const std::vector<std::string>& names,
                             const std::function<void(std::string_view)>& progress);

// Embeds the files of one directory from the blocks of text their reader hands out, while the
// reading goes on: each block is compressed as a task of the pool (on the calling thread when
// there is none, or it has a single thread). Files are begun in listing order.
class LogEmbedder {
 public:
  // Where the pieces go once more than keep_in_memory bytes of them are held: a spill file in
  // spill_dir (none without a folder, or when the file cannot be made or written).
  struct Spill {
    std::filesystem::path dir;
    std::size_t keep_in_memory = 16u << 20;
  };
  // At most max_pending blocks wait for compression at once; add() helps compress beyond.
  LogEmbedder(TaskPool* pool, Spill spill, std::size_t max_pending = 4);
  // Without a spill file.
  explicit LogEmbedder(TaskPool* pool) : LogEmbedder(pool, Spill{}) {}
  // Waits for the tasks still compressing.
  ~LogEmbedder();
  LogEmbedder(const LogEmbedder&) = delete;
  LogEmbedder& operator=(const LogEmbedder&) = delete;

  // The file at this place of the listing is about to be read.
  void begin_file(std::size_t index);
  // The next block of its text.
  void add(std::shared_ptr<const TextBlock> block);
  // The file was read to its end (complete) or failed part way.
  void end_file(bool complete);

  // Waits for every chunk and gives the map of the listed files; a file never begun, or not
  // completed, gets an empty entry. Throws the first failure of a compression.
  EmbeddedLogs finish(const std::vector<std::string>& names);

 private:
  struct Chunk;
  struct File;
  void compress(Chunk& chunk);
  void wait_until_pending_at_most(std::size_t n);

  // The spill file for a piece of this size, when it no longer fits in memory.
  SpillFile* spill_for(std::size_t size);

  TaskPool* pool_;
  Spill spill_options_;
  std::size_t max_pending_;
  std::shared_ptr<SpillFile> spill_;
  bool spill_failed_ = false;                 // with spill_, guarded by mutex_
  std::size_t held_ = 0;                      // bytes of pieces in memory, guarded by mutex_
  std::vector<std::unique_ptr<File>> files_;  // by listing index; null when never begun
  File* current_ = nullptr;
  std::mutex mutex_;  // guards pending_, failure_ and the spill
  std::size_t pending_ = 0;
  std::exception_ptr failure_;
};

}  // namespace quorvane
