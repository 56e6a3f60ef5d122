// The --start/--end reader: a time it accepts reads back from its ISO and plain forms, and the
// window check gives exactly one of its texts.
#include <cstdint>
#include <string>

#include "cli/options.h"
#include "core/timestamp.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace quorvane;
  const std::string_view text = fuzz::as_text(bytes, size);
  // Empty when the text is not a readable time; the branches below depend on this.
  const auto ts = parse_iso_datetime(text);
  if (ts) {
    // A round trip: both printed forms must parse back to the very same time.
    fuzz::require(parse_iso_datetime(iso_form(*ts)) == ts, "the ISO form does not read back");
    fuzz::require(parse_iso_datetime(plain_form(*ts)) == ts, "the plain form does not read back");
  }

  cli::Options options;
  options.start = std::string(text);
  // The end is fixed, so only the start decides which branch below applies.
  options.end = "2100-01-01";
  const auto window = cli::read_time_window(options);
  // An empty start sets no bound and must still give a window.
  if (text.empty()) {
    fuzz::require(std::holds_alternative<TimeWindow>(window), "an empty start is refused");
  } else if (!ts) {
    fuzz::require(std::holds_alternative<std::string>(window) &&
                      std::get<std::string>(window).starts_with("Error: Invalid --start format: "),
                  "an unreadable start is not named");
  } else if (*ts < *parse_iso_datetime("2100-01-01")) {
    fuzz::require(
        std::holds_alternative<TimeWindow>(window) && std::get<TimeWindow>(window).start == ts,
        "a readable start is not taken");
  } else {
    fuzz::require(std::holds_alternative<std::string>(window) &&
                      std::get<std::string>(window) == "Error: --start must be before --end",
                  "a start after the end is not refused");
  }
  return 0;
}
