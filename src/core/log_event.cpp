/*
 * Packs log events into shared memory blocks so that a LogEvent itself holds only a block pointer,
 * a few scalars and 32-bit places within its block. EventArena::make appends each event to the
 * arena's current block, storing module and file names once where they repeat, and starts a larger
 * block when the current one is full; an event needing 16 KiB or more goes through make_alone into
 * a block sized just for it. A record is a run of 12-byte slots, then the message, then any detail
 * texts not found inside the message, since a text that occurs in the message points into it
 * instead of being copied. The accessors text, number and details decode the slots again, and the
 * name tables map enum values to their text forms and back.
 */
#include "core/log_event.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace quorvane {
namespace {

// Indexed by EventType's value, so the order here must follow the enum's; event_type_name and
// event_type_from_name both depend on it.
constexpr std::array<std::string_view, kEventTypeCount> kNames = {
    "boot",
    "reset_reason",
    "reboot_armed",
    "reboot_executed",
    "reboot_waiting",
    "system_online",
    "system_offline",
    "telnet_opened",
    "telnet_closed",
    "i2c_failure",
    "i2c_error",
    "board_fault",
    "board_fail_operational",
    "board_recovery",
    "board_unavailable",
    "board_rebooting",
    "board_operational",
    "board_detected",
    "board_version",
    "edid_cleared",
    "edid_fetch_fail",
    "status_fetch_fail",
    "subsystem_suspended",
    "sd_card_error",
    "power_alarm",
    "board_rx_check_fail",
    "icsp_stack_failure",
    "vic_parse_fail",
    "transport_quality_error",
    "ping_timeout",
    "time_adjusted",
    "cfgvar_timeout",
    "config_error",
    "other_error",
    "other_warn",
};
// Catches a type added to the enum without a name here, as long as other_warn stays the last
// value.
static_assert(static_cast<std::size_t>(EventType::other_warn) + 1 == kEventTypeCount);

// Indexed by Detail's value in the same way; these are the names details() writes and the
// EventFields constructor accepts.
constexpr std::array<std::string_view, kDetailCount> kDetailNames = {
    "mcpu_version", "reason", "detail", "system_num", "bcpu", "attempt", "board",   "description",
    "version",      "port",   "output", "subsystem",  "slot", "status",  "seconds",
};
static_assert(static_cast<std::size_t>(Detail::seconds) + 1 == kDetailCount);

using event_storage::Block;
using event_storage::Slot;

// A folder may hold millions of events: keep the event itself this small.
static_assert(sizeof(void*) != 8 || sizeof(LogEvent) == 48);

constexpr std::size_t kSlotBytes = sizeof(Slot);
// Slots sit at 12-byte steps from a 4-byte-aligned record, so an alignment of 4 keeps every slot
// at a valid boundary.
static_assert(kSlotBytes == 12 && alignof(Slot) == 4);

// Blocks grow from the first size to the largest as an arena fills them, so that a file with
// few events takes little room and one with many takes few blocks.
constexpr std::size_t kFirstBlock = std::size_t{16} * 1024;
// With kFirstBlock, an arena's blocks run 16, 32, 64, 128 KiB, then 256 KiB for each one after.
constexpr std::size_t kLargestBlock = std::size_t{256} * 1024;
// An event taking at least this much gets a block of its own, so that a long line does not
// leave most of a shared block unused.
constexpr std::size_t kOwnBlockFrom = std::size_t{16} * 1024;
// The modules of a block looked up before a module is stored again.
constexpr std::size_t kModulesInterned = 48;
// Place 0 of a block stays unused: it stands for "no text".
constexpr std::uint32_t kFirstPlace = 4;
// The largest block; places are 32-bit.
constexpr std::size_t kBlockLimit = std::numeric_limits<std::uint32_t>::max() - 64;

std::size_t align4(std::size_t n) {
  // Rounds up to a multiple of 4: 13 becomes 16, 16 stays 16.
  return (n + 3) & ~std::size_t{3};
}

std::uint32_t place(std::size_t n) {
  // The narrowing holds because no block is larger than kBlockLimit, which is below the 32-bit
  // maximum.
  return static_cast<std::uint32_t>(n);
}

// The bytes an interned text takes: its size, then the text, at a 4-byte boundary.
std::size_t interned_bytes(std::string_view text) {
  // The 3 covers the most padding align4 can add before the 4-byte size; an empty text takes
  // nothing, since put_interned stores nothing for it.
  return text.empty() ? 0 : 3 + 4 + text.size();
}

// The caller must have reserved interned_bytes(text) of room; the returned place is that of the
// size prefix, which interned() reads back.
std::uint32_t put_interned(Block* block, std::string_view text) {
  if (text.empty()) return 0;
  const std::size_t at = align4(block->used);
  const auto size = static_cast<std::uint32_t>(text.size());
  std::memcpy(block->bytes() + at, &size, sizeof size);
  std::memcpy(block->bytes() + at + 4, text.data(), text.size());
  block->used = place(at + 4 + text.size());
  return place(at);
}

const std::string* text_value(const DetailEntry& d) {
  // Null for a number detail; flags are refused before this is asked, so anything not text is
  // taken as a number.
  return std::get_if<std::string>(&d.value);
}

// Where a detail's text occurs in the message; npos when it must be copied.
std::size_t found_in(std::string_view message, std::string_view text) {
  // An empty text counts as found at 0, so it takes no copied bytes and its slot gets size 0.
  return text.empty() ? 0 : message.find(text);
}

}  // namespace

std::string_view level_name(LogLevel level) {
  switch (level) {
    case LogLevel::warn:
      return "WARN";
    case LogLevel::error:
      return "ERROR";
    case LogLevel::info:
      break;
  }
  return "INFO";
}

// Any text other than ERROR or WARN reads as info, which level_name writes back as INFO.
LogLevel level_of(std::string_view text) {
  if (text == "ERROR") return LogLevel::error;
  if (text == "WARN") return LogLevel::warn;
  return LogLevel::info;
}

std::string_view detail_name(Detail key) {
  return kDetailNames[static_cast<std::size_t>(key)];
}

std::optional<Detail> detail_from_name(std::string_view name) {
  // A linear search over the 15 names; an unknown name gives nullopt, which the EventFields
  // constructor turns into an error.
  for (std::size_t i = 0; i < kDetailNames.size(); ++i)
    if (kDetailNames[i] == name) return static_cast<Detail>(i);
  return std::nullopt;
}

namespace event_storage {

Block* new_block(std::uint32_t capacity) {
  // One allocation holds the Block header with capacity bytes after it; used starts at kFirstPlace
  // so that place 0 never holds text.
  void* memory = ::operator new(sizeof(Block) + capacity);
  Block* block = new (memory) Block;
  block->capacity = capacity;
  block->used = kFirstPlace;
  return block;
}

void release_block(Block* block) {
  // Pairs with new_block: destroys the header built there, then frees the whole allocation.
  block->~Block();
  ::operator delete(block);
}

}  // namespace event_storage

// ---------------------------------------------------------------------------------------------
// LogEvent

LogEvent::LogEvent(const EventFields& fields) {
  std::vector<DetailEntry> entries;
  bool marked = false;
  for (const auto& [name, value] : fields.details) {
    // The log_collection flag is kept as a bit on the event rather than as a slot, and details()
    // adds it back from log_collection_.
    if (name == "log_collection") {
      const bool* flag = std::get_if<bool>(&value);
      if (!flag) throw std::invalid_argument("log_collection is a flag");
      marked = *flag;
      continue;
    }
    const std::optional<Detail> key = detail_from_name(name);
    if (!key) throw std::invalid_argument("no detail is named " + name);
    // Slots hold only text or numbers, so a flag under any other name is refused rather than
    // stored.
    if (std::holds_alternative<bool>(value))
      throw std::invalid_argument("detail " + name + " holds text or a number, not a flag");
    entries.push_back({*key, value});
  }
  *this = EventArena::make_alone(fields.timestamp, fields.level, fields.module, fields.message,
                                 fields.event_type, entries, fields.filename, fields.line_num);
  // Set after the assignment, which replaces every field of the event, this flag included.
  log_collection_ = marked;
}

// Exchanges the block pointers with the rest, so each event's hold on a block moves with it and no
// retain or release happens.
void LogEvent::swap(LogEvent& other) noexcept {
  std::swap(timestamp, other.timestamp);
  std::swap(line_num, other.line_num);
  std::swap(event_type, other.event_type);
  std::swap(level_, other.level_);
  std::swap(detail_count_, other.detail_count_);
  std::swap(log_collection_, other.log_collection_);
  std::swap(block_, other.block_);
  std::swap(record_, other.record_);
  std::swap(message_size_, other.message_size_);
  std::swap(module_, other.module_);
  std::swap(file_, other.file_);
}

// Copies the i-th slot out of the record's bytes with memcpy, the slots lying at 12-byte steps
// from record_.
Slot LogEvent::slot(std::size_t i) const {
  Slot s;
  std::memcpy(&s, block_->bytes() + record_ + i * kSlotBytes, kSlotBytes);
  return s;
}

std::string_view LogEvent::interned(std::uint32_t at) const {
  // Place 0, or an event without a block, gives an empty view.
  if (at == 0 || !block_) return {};
  std::uint32_t size = 0;
  std::memcpy(&size, block_->bytes() + at, sizeof size);
  return {block_->bytes() + at + 4, size};
}

std::optional<std::string_view> LogEvent::text(Detail key) const {
  for (std::size_t i = 0; i < detail_count_; ++i) {
    const Slot s = slot(i);
    // The first slot with the key decides: a number there gives nullopt even when a later slot
    // holds text under the same key.
    if (s.key != key) continue;
    if (s.is_number) return std::nullopt;
    return std::string_view(block_->bytes() + s.at, s.size);
  }
  return std::nullopt;
}

std::optional<std::int64_t> LogEvent::number(Detail key) const {
  for (std::size_t i = 0; i < detail_count_; ++i) {
    const Slot s = slot(i);
    if (s.key != key) continue;
    if (!s.is_number) return std::nullopt;
    // A number is split into its low 32 bits in at and its high 32 bits in size; -1 has both all
    // ones and comes back as -1.
    return static_cast<std::int64_t>((std::uint64_t{s.size} << 32) | s.at);
  }
  return std::nullopt;
}

// Builds a new Details with the texts copied out of the block, so the result outlives the event.
Details LogEvent::details() const {
  Details out;
  for (std::size_t i = 0; i < detail_count_; ++i) {
    const Slot s = slot(i);
    if (s.is_number)
      out.set(detail_name(s.key), *number(s.key));
    else
      out.set(detail_name(s.key), std::string(block_->bytes() + s.at, s.size));
  }
  if (log_collection_) out.set("log_collection", true);
  return out;
}

// ---------------------------------------------------------------------------------------------
// EventArena

EventArena::~EventArena() {
  // Lets go only of the arena's own hold on its current block; events made in it retained the
  // block themselves in make.
  event_storage::release(block_);
}

std::size_t EventArena::record_bytes(std::string_view message,
                                     std::span<const DetailEntry> details) {
  if (details.size() > std::numeric_limits<std::uint8_t>::max())
    throw std::length_error("an event carries at most 255 details");
  // Worst-case bytes: 3 for aligning the record, 12 per slot, the message, and each text not found
  // in the message. Example: "port 8 down" with port "8" and system_num 3 gives 3 + 24 + 11 = 38.
  std::size_t bytes = 3 + details.size() * kSlotBytes + message.size();
  for (const DetailEntry& d : details) {
    if (std::holds_alternative<bool>(d.value))
      throw std::invalid_argument("a detail holds text or a number, not a flag");
    if (const std::string* t = text_value(d); t && found_in(message, *t) == std::string::npos)
      bytes += t->size();
  }
  return bytes;
}

void EventArena::write_record(LogEvent& ev, Block* block, std::string_view message,
                              std::span<const DetailEntry> details) {
  // Record layout: the slots first, then the message, then the copied texts, in the order
  // record_bytes counted them.
  const std::size_t record = align4(block->used);
  const std::size_t message_at = record + details.size() * kSlotBytes;
  char* bytes = block->bytes();
  std::memcpy(bytes + message_at, message.data(), message.size());
  std::size_t copy_at = message_at + message.size();
  for (std::size_t i = 0; i < details.size(); ++i) {
    const DetailEntry& d = details[i];
    Slot s;
    s.key = d.key;
    if (const std::string* t = text_value(d)) {
      const std::size_t found = found_in(message, *t);
      // A text found in the message is pointed at instead of copied, as record_bytes assumed when
      // it left it out.
      if (found != std::string::npos) {
        s.at = place(message_at + found);
      } else {
        std::copy_n(t->data(), t->size(), bytes + copy_at);
        s.at = place(copy_at);
        copy_at += t->size();
      }
      s.size = place(t->size());
    } else {
      // Splitting the 64-bit value across at and size lets a slot hold any int64 without extra
      // bytes; number() joins the halves.
      const auto n = static_cast<std::uint64_t>(std::get<std::int64_t>(d.value));
      s.is_number = 1;
      s.at = static_cast<std::uint32_t>(n);
      s.size = static_cast<std::uint32_t>(n >> 32);
    }
    std::memcpy(bytes + record + i * kSlotBytes, &s, kSlotBytes);
  }
  // used ends after the last copied text, so the next record or interned name starts past it.
  block->used = place(copy_at);
  ev.record_ = place(record);
  ev.message_size_ = place(message.size());
  ev.detail_count_ = static_cast<std::uint8_t>(details.size());
}

LogEvent EventArena::make_alone(Timestamp ts, LogLevel level, std::string_view module,
                                std::string_view message, EventType type,
                                std::span<const DetailEntry> details, std::string_view filename,
                                std::int64_t line_num) {
  // kFirstPlace counts the unused leading bytes, so the block holds exactly what this event
  // writes, padding included.
  const std::size_t need = kFirstPlace + interned_bytes(module) + interned_bytes(filename) +
                           record_bytes(message, details);
  // Checked before allocating, so that every place in the block fits 32 bits.
  if (need > kBlockLimit) throw std::length_error("a log line too long to keep as an event");
  LogEvent ev;
  ev.timestamp = ts;
  ev.line_num = line_num;
  ev.event_type = type;
  ev.level_ = level;
  ev.block_ = event_storage::new_block(place(need));
  ev.module_ = put_interned(ev.block_, module);
  ev.file_ = put_interned(ev.block_, filename);
  write_record(ev, ev.block_, message, details);
  return ev;
}

void EventArena::start_block(std::size_t least) {
  // Example: with next_capacity_ at 32 KiB and least 40 KiB, capacity doubles to 64 KiB and the
  // block after it gets 128 KiB.
  std::size_t capacity = std::max(next_capacity_, kFirstBlock);
  while (capacity < least) capacity *= 2;
  event_storage::Block* fresh = event_storage::new_block(place(capacity));
  // Events already made keep their own holds on the old block, so only the arena's hold is given
  // up here.
  event_storage::release(block_);
  block_ = fresh;
  reserved_ += capacity;
  next_capacity_ = std::min(capacity * 2, kLargestBlock);
  // The cached file and module views point into the old block, so they are dropped and each name
  // is stored again on first use.
  file_at_ = 0;
  file_ = {};
  modules_.clear();
}

// Returns the place of an equal module already stored in this block when one of the remembered
// ones matches; otherwise stores another copy.
std::uint32_t EventArena::module_in_block(std::string_view module) {
  if (module.empty()) return 0;
  for (const auto& [text, at] : modules_)
    if (text == module) return at;
  const std::uint32_t at = put_interned(block_, module);
  // A folder has a few dozen modules; past that many, a module is stored with each event
  // rather than looked for among ever more.
  if (modules_.size() < kModulesInterned)
    modules_.emplace_back(std::string_view(block_->bytes() + at + 4, module.size()), at);
  return at;
}

std::uint32_t EventArena::file_in_block(std::string_view filename) {
  if (filename.empty()) return 0;
  // Only the last file name is remembered: consecutive events from one file share one copy, and a
  // change of file stores the new name.
  if (file_at_ == 0 || file_ != filename) {
    file_at_ = put_interned(block_, filename);
    file_ = std::string_view(block_->bytes() + file_at_ + 4, filename.size());
  }
  return file_at_;
}

LogEvent EventArena::make(Timestamp ts, LogLevel level, std::string_view module,
                          std::string_view message, EventType type,
                          std::span<const DetailEntry> details, std::string_view filename,
                          std::int64_t line_num) {
  const std::size_t record = record_bytes(message, details);
  const std::size_t need = record + interned_bytes(module) + interned_bytes(filename);
  // Below this, need is under 16 KiB, so start_block gets at most 16 KiB plus 3 and a single
  // doubling covers it.
  if (need >= kOwnBlockFrom)
    return make_alone(ts, level, module, message, type, details, filename, line_num);
  // need already counts worst-case padding, so once this check passes, the two interned names and
  // the record cannot overrun capacity.
  if (!block_ || block_->capacity - block_->used < need) start_block(kFirstPlace + need);
  LogEvent ev;
  ev.timestamp = ts;
  ev.line_num = line_num;
  ev.event_type = type;
  ev.level_ = level;
  ev.module_ = module_in_block(module);
  ev.file_ = file_in_block(filename);
  write_record(ev, block_, message, details);
  // The event takes its own hold on the block beside the arena's, so the block lasts as long as
  // either.
  event_storage::retain(block_);
  ev.block_ = block_;
  return ev;
}

std::string_view event_type_name(EventType type) {
  return kNames[static_cast<std::size_t>(type)];
}

std::optional<EventType> event_type_from_name(std::string_view name) {
  // Same linear search as detail_from_name; nullopt for an unknown name.
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<EventType>(i);
  return std::nullopt;
}

}  // namespace quorvane
