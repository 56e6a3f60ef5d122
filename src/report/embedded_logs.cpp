/*
 * LogEmbedder takes each file's text block by block through begin_file, text and end_file, and
 * compresses every block into an independent gzip chunk primed with the file's preceding text.
 * Chunks are compressed inline or as pool tasks, Base64-encoded, and kept in memory or appended to
 * a spill file once too much is held. finish waits for every task, rethrows the first failure, and
 * closes each completed file's member from the combined CRCs and sizes. EmbeddedLogs keeps each
 * name pre-quoted as JSON and hands the map out as pieces whose total length json_size predicts.
 */
#include "report/embedded_logs.h"

#include <algorithm>
#include <system_error>

#include "core/per_thread.h"
#include "core/platform.h"
#include "core/text.h"
#include "report/base64.h"
#include "report/gzip_chunks.h"
#include "report/log_names.h"
#include "report/script_json.h"

namespace quorvane {

// Spilled pieces count their length in the spill file, so this is the page's size of the entry,
// not the memory it holds.
std::size_t EmbeddedLog::size() const {
  std::uint64_t n = 0;
  for (const auto& p : pieces) n += p.size();
  return static_cast<std::size_t>(n);
}

// Spilled ranges are read back through spill, which finish sets on every log holding a spilled
// piece.
std::string EmbeddedLog::joined() const {
  std::string out;
  out.reserve(size());
  for (const auto& p : pieces) out += p.spilled ? spill->read(p.offset, p.length) : p.text;
  return out;
}

namespace {

std::string base64_of(std::string_view bytes) {
  std::string out;
  out.reserve(base64_length(bytes.size()));
  append_base64(out, bytes);
  return out;
}

// The last kGzipHistory bytes of history followed by text.
void keep_history(std::string& history, std::string_view text) {
  // Example: with 30 KiB of history and 5 KiB of text, keep is min(30 KiB, 27 KiB), so the oldest
  // 3 KiB go and the result is 32 KiB again.
  if (text.size() >= kGzipHistory) {
    history.assign(text.substr(text.size() - kGzipHistory));
    return;
  }
  const std::size_t keep = std::min(history.size(), kGzipHistory - text.size());
  history.erase(0, history.size() - keep);
  history.append(text);
}

}  // namespace

// The key is encoded once here so that json_size and json_pieces both use exactly these bytes.
void EmbeddedLogs::add(std::string_view name, EmbeddedLog log) {
  Entry entry;
  entry.key = "\"";
  append_script_json_string(entry.key, decode_utf8(name));
  entry.key += '"';
  entry.log = std::move(log);
  entries_.push_back(std::move(entry));
}

// The embedder gives the same spill_ to every log it spills, so the first one found stands for
// them all.
std::shared_ptr<const SpillFile> EmbeddedLogs::spill() const {
  for (const Entry& entry : entries_)
    if (entry.log.spill) return entry.log.spill;
  return nullptr;
}

// Must stay in step with json_pieces: a key of 3 bytes and a log of 8 give 2 + 3 + 2 + 2 + 8 = 17,
// the same as "{", key, ": \"", text, "\"", "}".
std::size_t EmbeddedLogs::json_size() const {
  std::size_t n = 2;  // {}
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (i > 0) n += 2;  // ", "
    n += entries_[i].key.size() + 2 + 2 + entries_[i].log.size();
  }
  return n;
}

// Spilled pieces carry a raw pointer to the spill file, so the entries must outlive out.
void EmbeddedLogs::json_pieces(std::vector<ContentPiece>& out) const {
  const auto text = [&out](std::string_view t) { out.push_back(ContentPiece{t}); };
  text("{");
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (i > 0) text(", ");
    text(entries_[i].key);
    text(": \"");
    const EmbeddedLog& log = entries_[i].log;
    for (const auto& piece : log.pieces) {
      if (piece.spilled) {
        out.push_back(ContentPiece{{}, log.spill.get(), piece.offset, piece.length});
      } else {
        text(piece.text);
      }
    }
    text("\"");
  }
  text("}");
}

// ---- embedding while the files are read ----------------------------------------------

struct LogEmbedder::Chunk {
  std::shared_ptr<const TextBlock> block;  // released once compressed
  // The file's text just before this chunk, at most kGzipHistory bytes; it is dropped as soon as
  // the chunk is compressed.
  std::string history;
  bool first = false;
  // Kept apart from block because the block is released before finish needs the size for
  // crc32_combine and the trailer.
  std::size_t text_size = 0;
  EmbeddedLog::Piece piece;
  std::uint32_t crc = 0;
};

struct LogEmbedder::File {
  std::vector<std::unique_ptr<Chunk>> chunks;
  std::string history;
  bool complete = false;
};

// A pool of one thread is treated as none, so compression runs inline instead of being queued.
// max_pending is at least 1.
LogEmbedder::LogEmbedder(TaskPool* pool, Spill spill, std::size_t max_pending)
    : pool_(pool && pool->threads() > 1 ? pool : nullptr),
      spill_options_(std::move(spill)),
      max_pending_(std::max<std::size_t>(max_pending, 1)) {}

// Tasks still hold this and their chunks, so they must end before the members go.
LogEmbedder::~LogEmbedder() {
  wait_until_pending_at_most(0);
}

// help_until lets the waiting thread run pool tasks itself. Without a pool nothing is ever
// pending, because compression already ran inline.
void LogEmbedder::wait_until_pending_at_most(std::size_t n) {
  if (!pool_) return;
  pool_->help_until(
      [this, n] {
        std::lock_guard lock(mutex_);
        return pending_ <= n;
      },
      TaskPool::Urgency::awaited);
}

// Files may begin in any order; slots below index that are never begun stay null.
void LogEmbedder::begin_file(std::size_t index) {
  auto file = std::make_unique<File>();
  std::lock_guard lock(mutex_);
  if (files_.size() <= index) files_.resize(index + 1);
  files_[index] = std::move(file);
}

// The lock covers only the lookup: a File is then used without it, by the thread that reads that
// file.
LogEmbedder::File& LogEmbedder::file_at(std::size_t index) {
  std::lock_guard lock(mutex_);
  return *files_.at(index);
}

void LogEmbedder::compress(Chunk& chunk) {
  GzipChunk& gz = per_thread<GzipChunk, struct EmbedderChunk>();
  compress_gzip_chunk(chunk.block->text(), chunk.history, chunk.first, gz);
  chunk.crc = gz.crc;
  chunk.block.reset();
  // Swapping with an empty string frees the storage, which clear would keep.
  std::string().swap(chunk.history);
  // The size is known before encoding, so spill_for can decide where the text goes without
  // encoding it twice.
  const std::size_t size = base64_length(gz.size);
  if (SpillFile* spill = spill_for(size)) {
    // Encoded into storage kept from chunk to chunk: what goes to the spill file leaves no
    // freed room between the events that the analysis keeps meanwhile.
    std::string& encoded = per_thread<std::string, struct EmbedderBase64>();
    encoded.clear();
    append_base64(encoded, gz.bytes());
    try {
      chunk.piece.offset = spill->append(encoded);
      chunk.piece.length = encoded.size();
      chunk.piece.spilled = true;
      return;
    } catch (const std::system_error&) {
      // A full disk or a lost folder: the pieces stay in memory, as without a spill file.
      std::lock_guard lock(mutex_);
      // After this, every later chunk stays in memory. This chunk falls through to the in-memory
      // path below.
      spill_failed_ = true;
    }
  }
  std::string base64 = base64_of(gz.bytes());
  std::lock_guard lock(mutex_);
  // Only in-memory bytes count toward held_, which spill_for weighs against keep_in_memory.
  held_ += base64.size();
  chunk.piece.text = std::move(base64);
}

// Example: with keep_in_memory at 2 MiB, held_ at 1.9 MiB and a 0.2 MiB piece, 2.1 MiB exceeds the
// limit, so the piece spills. The file is created only at that first need.
SpillFile* LogEmbedder::spill_for(std::size_t size) {
  std::lock_guard lock(mutex_);
  if (spill_options_.dir.empty() || spill_failed_ || held_ + size <= spill_options_.keep_in_memory)
    return nullptr;
  if (!spill_) {
    try {
      spill_ = std::make_shared<SpillFile>(spill_options_.dir);
    } catch (const std::system_error&) {
      spill_failed_ = true;
      return nullptr;
    }
  }
  return spill_.get();
}

void LogEmbedder::text(std::size_t index, std::shared_ptr<const TextBlock> block) {
  File& file = file_at(index);
  auto chunk = std::make_unique<Chunk>();
  const std::string_view text = block->text();
  chunk->first = file.chunks.empty();
  // The snapshot is taken before keep_history adds this block, so the chunk is primed only with
  // the text before it.
  chunk->history = file.history;
  chunk->text_size = text.size();
  keep_history(file.history, text);
  chunk->block = std::move(block);
  // The Chunk lives on the heap, so c stays valid while chunks reallocates.
  Chunk& c = *chunk;
  file.chunks.push_back(std::move(chunk));
  if (!pool_) {
    compress(c);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // Counted before submitting, so a wait can never miss a task that is already queued.
    ++pending_;
  }
  const auto task = [this, &c] {
    try {
      compress(c);
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    --pending_;
  };
  try {
    pool_->submit(task, TaskPool::Urgency::awaited);
  } catch (...) {
    // Not queued (no memory left): uncounted, so that waiting for the rest still ends.
    std::lock_guard lock(mutex_);
    --pending_;
    throw;
  }
  // Limits how many blocks are held at once, while this thread helps compress.
  wait_until_pending_at_most(max_pending_);
}

void LogEmbedder::end_file(std::size_t index, bool complete) {
  File& file = file_at(index);
  file.complete = complete;
  std::string().swap(file.history);
}

EmbeddedLogs LogEmbedder::finish(const LogListing& listing,
                                 const std::function<void(std::string_view)>& progress) {
  wait_until_pending_at_most(0);
  {
    std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
  }
  EmbeddedLogs logs;
  const std::vector<std::string> names = listing.names();
  const LogNames page_names(names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EmbeddedLog log;
    // Slots that are absent, never begun or incomplete all get an entry with no pieces.
    if (File* file = i < files_.size() ? files_[i].get() : nullptr; file && file->complete) {
      std::uint32_t crc = 0;
      std::uint64_t size = 0;
      for (auto& chunk : file->chunks) {
        // Starting from 0, the CRC of empty text, the first combine gives the first chunk's own
        // CRC.
        crc = crc32_combine(crc, chunk->crc, chunk->text_size);
        size += chunk->text_size;
        if (chunk->piece.spilled) log.spill = spill_;
        log.pieces.push_back(std::move(chunk->piece));
      }
      // With no chunks, the header comes with the end, so an empty file still forms a whole
      // member.
      log.pieces.push_back({base64_of(gzip_member_end(crc, size, file->chunks.empty()))});
    }
    if (i < files_.size()) files_[i].reset();
    if (progress) {
      // Example: a listing size of 3145728 bytes prints as 3.0 MB.
      const double mb = static_cast<double>(listing.files[i].size) / 1048576.0;
      progress("    Compressing log file " + std::to_string(i + 1) + "/" +
               std::to_string(names.size()) + ": " + names[i] + " (" + fixed_decimals(mb, 1) +
               " MB)...");
    }
    // An entry is added for every listed name, so at(i) matches the listing's index i.
    logs.add(page_names.of(names[i]), std::move(log));
  }
  return logs;
}

EmbeddedLogs embed_listed_files(const LogListing& listing,
                                const std::function<void(std::string_view)>& progress) {
  // With no pool, every block is compressed on this thread as it is read.
  LogEmbedder embedder(nullptr);
  analyze_directory(listing, {}, &embedder);
  return embedder.finish(listing, progress);
}

}  // namespace quorvane
