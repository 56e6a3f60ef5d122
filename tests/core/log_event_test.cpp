/*
 * Tests for EventArena and LogEvent, checking that events keep every field after copies, moves,
 * the end of their arena and the merging of lists built on several threads. Each arena event comes
 * from an Input through make, and expect_carries rebuilds what that event must read back, so the
 * two helpers must derive the timestamp the same way. Further tests cover typed lookup of details
 * by key, events built by hand from EventFields, refusal of details outside the vocabulary, and
 * round trips of detail and level names.
 */
#include "core/log_event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorvane {
namespace {

// Fixed base time: every event's timestamp is this plus its line number in seconds, so Input needs
// no time field of its own.
const Timestamp kT = *parse_timestamp("2026-01-15T08:00:00.000");

// One event as the classifier would hand it to an arena.
struct Input {
  LogLevel level;
  std::string module;
  std::string message;
  EventType type;
  std::vector<DetailEntry> details;
  std::string filename;
  std::int64_t line;
};

LogEvent make(EventArena& arena, const Input& in) {
  return arena.make(kT + std::chrono::seconds(in.line), in.level, in.module, in.message, in.type,
                    in.details, in.filename, in.line);
}

// Compares every field of an arena-made event with the Input it came from.
void expect_carries(const LogEvent& ev, const Input& in) {
  SCOPED_TRACE("line " + std::to_string(in.line));
  EXPECT_EQ(ev.timestamp, kT + std::chrono::seconds(in.line));
  EXPECT_EQ(ev.level(), in.level);
  EXPECT_EQ(ev.module(), in.module);
  EXPECT_EQ(ev.message(), in.message);
  EXPECT_EQ(ev.event_type, in.type);
  EXPECT_EQ(ev.filename(), in.filename);
  EXPECT_EQ(ev.line_num, in.line);
  // Expected details are rebuilt by name from the input's entries, so the check goes through the
  // same naming that EventFields uses.
  Details expected;
  for (const DetailEntry& d : in.details) expected.set(detail_name(d.key), d.value);
  EXPECT_EQ(ev.details(), expected);
  // No input sets log_collection, so every arena-made event here must read false.
  EXPECT_FALSE(ev.log_collection());
}

// Inputs covering what storage has to get right: empty texts, a detail that occurs in the
// message and one that does not, numbers of every size, several details, a message long enough
// for a block of its own, and texts that are not ASCII.
std::vector<Input> varied_inputs() {
  // 40,000 bytes plus a tail that mentions a BCPU, while this input's bcpu detail does not occur
  // in the message.
  const std::string long_message = std::string(40'000, 'x') + " BCPU12 tail";
  return {
      {LogLevel::warn,
       "Mod",
       "  disk slow \t",
       EventType::other_warn,
       {{Detail::detail, std::string("disk slow")}},
       "a.log",
       1},
      {LogLevel::info, "", "", EventType::reboot_executed, {}, "", 2},
      {LogLevel::error,
       "I2cDrv",
       "BCPU4: I2C error on bus 2",
       EventType::i2c_error,
       {{Detail::bcpu, std::string("4")},
        {Detail::detail, std::string("BCPU4: I2C error on bus 2")}},
       "a.log",
       3},
      {LogLevel::info,
       "Sys",
       "Video in suspended state",
       EventType::subsystem_suspended,
       {{Detail::subsystem, std::string("Video")}},
       "b.log",
       4},
      {LogLevel::info,
       "Sys",
       "no such text",
       EventType::edid_fetch_fail,
       {{Detail::output, std::string("?")}, {Detail::port, std::string()}},
       "b.log",
       5},
      {LogLevel::info,
       "Clk",
       "System time adjusted by",
       EventType::time_adjusted,
       {{Detail::seconds, std::int64_t{-1}}},
       "b.log",
       6},
      {LogLevel::info,
       "Clk",
       "big",
       EventType::time_adjusted,
       {{Detail::seconds, std::numeric_limits<std::int64_t>::max()}},
       "b.log",
       7},
      {LogLevel::info,
       "Brd",
       "BCPU2: HDMI Input Board v1.2.3.4",
       EventType::board_version,
       {{Detail::board, std::string("BCPU2")},
        {Detail::description, std::string("HDMI Input Board")},
        {Detail::version, std::string("1.2.3.4")}},
       "c.log",
       8},
      {LogLevel::error,
       "Big",
       long_message,
       EventType::other_error,
       {{Detail::detail, long_message}, {Detail::bcpu, std::string("not in it")}},
       "c.log",
       9},
      {LogLevel::info,
       "Ünï",
       "caf\xc3\xa9 \xe2\x82\xac",
       EventType::board_detected,
       {{Detail::board, std::string("\xe2\x82\xac")}},
       "d\xc3\xa9.log",
       10},
  };
}

TEST(EventArena, EventsCarryTheirFieldsAfterTheArenaAndTheListAreGone) {
  const std::vector<Input> inputs = varied_inputs();
  std::vector<LogEvent> kept;
  {
    std::vector<LogEvent> events;
    EventArena arena;
    // Enough events to fill many blocks of every size.
    for (int round = 0; round < 400; ++round)
      for (const Input& in : inputs) events.push_back(make(arena, in));
    // Events were pushed in rounds of the ten inputs, so event i came from input i % 10; this
    // holds only while varied_inputs returns exactly ten entries.
    for (std::size_t i = 0; i < events.size(); ++i) expect_carries(events[i], inputs[i % 10]);
    // Copies of some, moves of others; the arena and the list then go away.
    for (std::size_t i = 0; i < inputs.size(); ++i) kept.push_back(events[i]);
    // Moves the last round: with 4000 events, i = 10 takes index 4000 - 20 + 10 = 3990, the first
    // event of that round, so kept[10..19] again line up with inputs 0..9.
    for (std::size_t i = inputs.size(); i < 2 * inputs.size(); ++i)
      kept.push_back(std::move(events[events.size() - 2 * inputs.size() + i]));
  }
  // By now the arena and the list are destroyed, so these reads use only what the copied and moved
  // events hold themselves.
  for (std::size_t i = 0; i < kept.size(); ++i) expect_carries(kept[i], inputs[i % 10]);
}

TEST(EventArena, AMovedFromEventReadsAsEmpty) {
  EventArena arena;
  LogEvent ev = make(arena, varied_inputs()[2]);
  const LogEvent moved = std::move(ev);
  EXPECT_EQ(moved.message(), "BCPU4: I2C error on bus 2");
  // A moved-from event must read as empty strings and empty details rather than fail.
  EXPECT_EQ(ev.message(), "");  // NOLINT(bugprone-use-after-move): a defined state
  EXPECT_EQ(ev.module(), "");
  EXPECT_EQ(ev.filename(), "");
  EXPECT_TRUE(ev.details().empty());
  // Copy-assignment into a default-constructed event must carry all fields over.
  LogEvent assigned;
  assigned = moved;
  expect_carries(assigned, varied_inputs()[2]);
}

// One hundred distinct module names are cycled three times, and the file name alternates between
// two on every event.
TEST(EventArena, ManyModulesAndFilesInOneBlock) {
  // More distinct modules than a block looks up, and a file name that changes back and forth.
  EventArena arena;
  std::vector<LogEvent> events;
  for (int i = 0; i < 300; ++i)
    events.push_back(arena.make(kT, LogLevel::info, "M" + std::to_string(i % 100), "m",
                                EventType::other_warn, {}, i % 2 ? "odd.log" : "even.log", i));
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(events[static_cast<std::size_t>(i)].module(), "M" + std::to_string(i % 100));
    EXPECT_EQ(events[static_cast<std::size_t>(i)].filename(), i % 2 ? "odd.log" : "even.log");
  }
}

// Two threads, each with its own arena that ends with its thread, make 2 × 100 × 10 = 2000 events.
TEST(EventArena, ListsBuiltOnSeveralThreadsMergeIntoOne) {
  const std::vector<Input> inputs = varied_inputs();
  std::vector<std::vector<LogEvent>> parts(2);
  std::vector<std::thread> threads;
  for (auto& part : parts)
    threads.emplace_back([&part, &inputs] {
      EventArena arena;
      for (int round = 0; round < 100; ++round)
        for (const Input& in : inputs) part.push_back(make(arena, in));
    });
  for (auto& t : threads) t.join();
  std::vector<LogEvent> all;
  for (auto& part : parts)
    all.insert(all.end(), std::make_move_iterator(part.begin()),
               std::make_move_iterator(part.end()));
  // After the moves and this clear, only the merged list still holds the events.
  parts.clear();
  ASSERT_EQ(all.size(), 2000u);
  // Each part holds 1000 events, a multiple of ten, so the i % 10 pairing stays correct across the
  // join.
  for (std::size_t i = 0; i < all.size(); ++i) expect_carries(all[i], inputs[i % 10]);
}

TEST(LogEvent, DetailsByKey) {
  EventArena arena;
  const std::vector<Input> inputs = varied_inputs();
  const LogEvent version = make(arena, inputs[7]);
  EXPECT_EQ(version.text(Detail::description), "HDMI Input Board");
  EXPECT_EQ(version.text(Detail::bcpu), std::nullopt);
  // The version is stored as text, so asking for it as a number gives nothing even though it looks
  // numeric.
  EXPECT_EQ(version.number(Detail::version), std::nullopt);  // text, not a number
  const LogEvent adjusted = make(arena, inputs[5]);
  EXPECT_EQ(adjusted.number(Detail::seconds), -1);
  EXPECT_EQ(adjusted.text(Detail::seconds), std::nullopt);  // a number, not text
  const LogEvent empty = make(arena, inputs[4]);
  // An empty stored text differs from a missing detail, which reads as nullopt as in a
  // default-constructed event.
  EXPECT_EQ(empty.text(Detail::port), "");  // present and empty, unlike a missing detail
  EXPECT_EQ(LogEvent().text(Detail::port), std::nullopt);
}

TEST(LogEvent, BuiltByHandFromFields) {
  EventFields fields;
  fields.timestamp = kT;
  fields.level = LogLevel::error;
  fields.module = "I2C";
  fields.message = "I2C error BCPU1";
  fields.event_type = EventType::i2c_error;
  // Hand-built details are given by name, with log_collection as a flag beside the vocabulary
  // details.
  fields.details = {{"bcpu", std::string("1")}, {"log_collection", true}};
  fields.filename = "r.log";
  fields.line_num = 7;
  LogEvent ev(fields);
  // Clearing the fields after construction must leave the event's texts unchanged.
  fields = {};  // the event keeps texts of its own
  EXPECT_EQ(ev.message(), "I2C error BCPU1");
  EXPECT_EQ(ev.module(), "I2C");
  EXPECT_EQ(ev.filename(), "r.log");
  EXPECT_EQ(ev.line_num, 7);
  EXPECT_TRUE(ev.log_collection());
  EXPECT_EQ(ev.details(), (Details{{"bcpu", std::string("1")}, {"log_collection", true}}));

  // A false log_collection reads as false and leaves the event's details empty.
  fields.details = {{"log_collection", false}};
  EXPECT_FALSE(LogEvent(fields).log_collection());
  EXPECT_TRUE(LogEvent(fields).details().empty());
}

// Each case must throw invalid_argument: a name outside the vocabulary, a flag where text is
// expected, and log_collection with a text value.
TEST(LogEvent, FieldsOutsideTheVocabularyAreRefused) {
  const std::vector<std::pair<const char*, Details>> bad = {
      {"unknown name", {{"colour", std::string("red")}}},
      {"a flag on a text detail", {{"bcpu", true}}},
      {"log_collection not a flag", {{"log_collection", std::string("yes")}}},
  };
  for (const auto& [what, details] : bad) {
    EventFields fields;
    fields.details = details;
    EXPECT_THROW(LogEvent{fields}, std::invalid_argument) << what;
  }
}

TEST(LogEvent, VocabularyNamesRoundTrip) {
  // Every detail key from 0 to kDetailCount - 1 maps to its name and back to the same key.
  for (std::size_t i = 0; i < kDetailCount; ++i) {
    const auto key = static_cast<Detail>(i);
    EXPECT_EQ(detail_from_name(detail_name(key)), key);
  }
  // log_collection is accepted by EventFields but is not a detail name in the vocabulary.
  EXPECT_EQ(detail_from_name("log_collection"), std::nullopt);
  for (const LogLevel level : {LogLevel::info, LogLevel::warn, LogLevel::error})
    EXPECT_EQ(level_of(level_name(level)), level);
}

}  // namespace
}  // namespace quorvane
