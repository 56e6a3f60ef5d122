// LogEvent: one classified event of a log line, and the event-type vocabulary.
//
// Every analysis after classification reads log content only through the event type and the
// details; the raw message travels along for display and counting.
//
// A folder may hold millions of events, so an event is small: its texts (message, module, file
// name and detail texts) live in shared storage blocks that an EventArena fills, and each event
// keeps a counted reference to the block its texts are in. Events are ordinary values: copying,
// moving and dropping them is safe whatever happens to the arena, and a block is freed with the
// last event that uses it. An event built by hand from EventFields gets a block of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/ordered_map.h"
#include "core/source_ref.h"
#include "core/timestamp.h"

namespace quorvane {

enum class EventType : std::uint8_t {
  boot,
  reset_reason,
  reboot_armed,
  reboot_executed,
  reboot_waiting,
  system_online,
  system_offline,
  telnet_opened,
  telnet_closed,
  i2c_failure,
  i2c_error,
  board_fault,
  board_fail_operational,
  board_recovery,
  board_unavailable,
  board_rebooting,
  board_operational,
  board_detected,
  board_version,
  edid_cleared,
  edid_fetch_fail,
  status_fetch_fail,
  subsystem_suspended,
  sd_card_error,
  power_alarm,
  board_rx_check_fail,
  icsp_stack_failure,
  vic_parse_fail,
  transport_quality_error,
  ping_timeout,
  time_adjusted,
  cfgvar_timeout,
  config_error,
  other_error,
  other_warn,
};

inline constexpr std::size_t kEventTypeCount = 35;

// The output text of an event type ("board_fault").
std::string_view event_type_name(EventType type);
// The event type of an output text; absent for a text outside the vocabulary.
std::optional<EventType> event_type_from_name(std::string_view name);

// The level of a log line. The line grammar knows these three.
enum class LogLevel : std::uint8_t { info, warn, error };

// "INFO", "WARN" or "ERROR".
std::string_view level_name(LogLevel level);
// The level of a level text: "WARN" and "ERROR" are themselves, and any other text reads as
// INFO (the line grammar yields no other).
LogLevel level_of(std::string_view text);

// The names an event's details go by; each event type carries a few of them.
enum class Detail : std::uint8_t {
  mcpu_version,
  reason,
  detail,
  system_num,
  bcpu,
  attempt,
  board,
  description,
  version,
  port,
  output,
  subsystem,
  slot,
  status,
  seconds,
};

inline constexpr std::size_t kDetailCount = 15;

// The text of a detail name ("bcpu").
std::string_view detail_name(Detail key);
// The detail name of a text; absent for a text outside the vocabulary.
std::optional<Detail> detail_from_name(std::string_view name);

// A detail value: text, whole number (`seconds` of time_adjusted) or flag (`log_collection`).
using DetailValue = std::variant<std::string, std::int64_t, bool>;
// Details by name, in the order the event carries them.
using Details = OrderedMap<DetailValue>;

// One detail as the classifier hands it over.
struct DetailEntry {
  Detail key{};
  DetailValue value;  // text or whole number
};

// An event's fields as plain values, for building an event by hand.
struct EventFields {
  Timestamp timestamp{};
  LogLevel level = LogLevel::info;
  std::string module;
  std::string message;
  EventType event_type{};
  // Names from the detail vocabulary with text or number values; "log_collection" set to true
  // marks the event as the log-collection filter does.
  Details details;
  std::string filename;
  std::int64_t line_num = 0;
};

namespace event_storage {

// A storage block: a reference count and room for the texts of many events.
struct Block {
  std::atomic<std::size_t> refs{1};
  std::uint32_t capacity = 0;
  std::uint32_t used = 0;

  char* bytes() { return reinterpret_cast<char*>(this + 1); }
  const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
};

Block* new_block(std::uint32_t capacity);
inline void retain(Block* block) {
  if (block) block->refs.fetch_add(1, std::memory_order_relaxed);
}
void release_block(Block* block);
inline void release(Block* block) {
  if (block && block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) release_block(block);
}

// Where a detail's value lies: a text at a place in the block, or a whole number.
struct Slot {
  std::uint32_t at = 0;
  std::uint32_t size = 0;
  Detail key{};
  std::uint8_t is_number = 0;
};

}  // namespace event_storage

class LogEvent {
 public:
  Timestamp timestamp{};
  std::int64_t line_num = 0;
  EventType event_type{};

  LogEvent() = default;
  // An event with the given fields, its texts copied into a block of its own. Throws
  // std::invalid_argument for a detail name outside the vocabulary or a value of the wrong kind.
  explicit LogEvent(const EventFields& fields);

  LogEvent(const LogEvent& other) noexcept
      : timestamp(other.timestamp),
        line_num(other.line_num),
        event_type(other.event_type),
        level_(other.level_),
        detail_count_(other.detail_count_),
        log_collection_(other.log_collection_),
        block_(other.block_),
        record_(other.record_),
        message_size_(other.message_size_),
        module_(other.module_),
        file_(other.file_) {
    event_storage::retain(block_);
  }
  LogEvent(LogEvent&& other) noexcept
      : timestamp(other.timestamp),
        line_num(other.line_num),
        event_type(other.event_type),
        level_(other.level_),
        detail_count_(other.detail_count_),
        log_collection_(other.log_collection_),
        block_(std::exchange(other.block_, nullptr)),
        record_(other.record_),
        message_size_(other.message_size_),
        module_(other.module_),
        file_(other.file_) {
    other.detail_count_ = 0;
    other.message_size_ = 0;
  }
  LogEvent& operator=(const LogEvent& other) noexcept {
    LogEvent copy(other);
    swap(copy);
    return *this;
  }
  LogEvent& operator=(LogEvent&& other) noexcept {
    LogEvent moved(std::move(other));
    swap(moved);
    return *this;
  }
  ~LogEvent() { event_storage::release(block_); }

  LogLevel level() const { return level_; }
  std::string_view module() const { return interned(module_); }
  std::string_view message() const {
    return block_ ? std::string_view(block_->bytes() + message_at(), message_size_)
                  : std::string_view();
  }
  std::string_view filename() const { return interned(file_); }
  // The file and line the event was read from.
  SourceRef source() const { return {std::string(filename()), line_num}; }

  // The text of a detail; absent when the event has no such detail or it holds a number.
  std::optional<std::string_view> text(Detail key) const;
  // The text of a detail, or fallback when it has none.
  std::string text_or(Detail key, std::string_view fallback) const {
    return std::string(text(key).value_or(fallback));
  }
  // The whole number of a detail; absent when the event has no such detail or it holds text.
  std::optional<std::int64_t> number(Detail key) const;
  // Every detail by name in the order carried, "log_collection" last when the event is marked.
  Details details() const;

  // True when the log-collection filter marked this event.
  bool log_collection() const { return log_collection_; }
  void mark_log_collection() { log_collection_ = true; }

 private:
  friend class EventArena;

  void swap(LogEvent& other) noexcept;
  std::uint32_t message_at() const {
    return record_ + detail_count_ * static_cast<std::uint32_t>(sizeof(event_storage::Slot));
  }
  event_storage::Slot slot(std::size_t i) const;
  // A text stored as its size followed by its bytes; empty for none (offset 0 in no block).
  std::string_view interned(std::uint32_t at) const;

  LogLevel level_ = LogLevel::info;
  std::uint8_t detail_count_ = 0;
  bool log_collection_ = false;
  event_storage::Block* block_ = nullptr;  // counted; null for an event without texts
  std::uint32_t record_ = 0;               // detail slots, then the message bytes
  std::uint32_t message_size_ = 0;
  std::uint32_t module_ = 0;  // places of interned texts, 0 for none
  std::uint32_t file_ = 0;
};

// Builds events, copying their texts into storage blocks it fills one after another. The
// module and file name of a block's events are stored once per block, and a detail whose text
// occurs in the message points there instead of being copied. An arena is used by one thread
// at a time; the events it built stay valid when it is dropped, so a file's events and their
// blocks can be built in a task of their own and moved into a longer list.
class EventArena {
 public:
  EventArena() = default;
  EventArena(const EventArena&) = delete;
  EventArena& operator=(const EventArena&) = delete;
  ~EventArena();

  LogEvent make(Timestamp ts, LogLevel level, std::string_view module, std::string_view message,
                EventType type, std::span<const DetailEntry> details, std::string_view filename,
                std::int64_t line_num);

  // Bytes of block storage taken so far (counted when a block is started).
  std::uint64_t reserved_bytes() const { return reserved_; }

 private:
  friend class LogEvent;

  // The bytes an event takes in a block besides its interned texts.
  static std::size_t record_bytes(std::string_view message, std::span<const DetailEntry> details);
  // Writes the event's record into a block with room for it.
  static void write_record(LogEvent& ev, event_storage::Block* block, std::string_view message,
                           std::span<const DetailEntry> details);
  // An event alone in a block of its own, sized to fit.
  static LogEvent make_alone(Timestamp ts, LogLevel level, std::string_view module,
                             std::string_view message, EventType type,
                             std::span<const DetailEntry> details, std::string_view filename,
                             std::int64_t line_num);
  void start_block(std::size_t least);
  // The place of a module text in the current block, stored there when new.
  std::uint32_t module_in_block(std::string_view module);
  std::uint32_t file_in_block(std::string_view filename);

  event_storage::Block* block_ = nullptr;  // the block being filled; one reference held
  std::size_t next_capacity_ = std::size_t{16} * 1024;
  std::uint64_t reserved_ = 0;
  // Texts already stored in the current block: the last file name and the modules.
  std::uint32_t file_at_ = 0;
  std::string_view file_;
  std::vector<std::pair<std::string_view, std::uint32_t>> modules_;
};

}  // namespace quorvane
