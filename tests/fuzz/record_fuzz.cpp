// The record loader: a file loads exactly when it is UTF-8 JSON text without a byte-order
// mark that has the shape of a record, the parse agrees with the JSON library's own (values
// and member order, also with the summary's members left out), and a loaded record written
// back in the record's text form is pure ASCII and reads back the same.
#include <cstdint>
#include <string>

#include "core/text.h"
#include "fleet/analysis_record.h"
#include "fleet/ordered_json.h"
#include "fleet/record_shape.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace quorvane;
  using Json = nlohmann::ordered_json;
  const std::string_view text = fuzz::as_text(bytes, size);

  const auto ours = parse_ordered_json(text);
  std::optional<Json> library;
  try {
    library = Json::parse(text);
  } catch (const nlohmann::json::exception&) {
  }
  fuzz::require(std::holds_alternative<Json>(ours) == library.has_value(),
                "the parse succeeds where the library's fails, or back");
  if (library) {
    fuzz::require(std::get<Json>(ours) == *library, "the parse gives other values");
    fuzz::require(std::get<Json>(ours).dump() == library->dump(), "members in another order");
  }

  // Leaving members out changes nothing else.
  const auto without = parse_ordered_json(text, {"timeline_events", "bcpu_health"});
  fuzz::require(std::holds_alternative<Json>(without) == library.has_value(),
                "leaving members out changes whether the text parses");
  if (library) {
    Json expected = *library;
    if (expected.is_object()) {
      expected.erase("timeline_events");
      expected.erase("bcpu_health");
    }
    fuzz::require(std::get<Json>(without).dump() == expected.dump(),
                  "leaving members out changes the rest");
  }

  const auto& dir = fuzz::write_input("analysis.json", text);
  std::string warning;
  RecordLoadCallbacks callbacks{nullptr, [&](std::string_view line) { warning = line; }};
  const auto records = load_analysis_json_files(dir, callbacks);
  const bool loadable = library.has_value() && is_valid_utf8(text) &&
                        !text.starts_with("\xEF\xBB\xBF") && !record_defect(*library);
  fuzz::require(records.size() == (loadable ? 1u : 0u), "loaded where it should not, or back");
  fuzz::require(loadable == warning.empty(), "a warning for a loaded file, or none for a failure");
  if (records.empty()) return 0;

  const std::string written = analysis_record_text(records[0]);
  fuzz::require(is_ascii(written), "the record's text form is not ASCII");
  const auto again = parse_ordered_json(written);
  fuzz::require(std::holds_alternative<Json>(again) && std::get<Json>(again) == records[0],
                "the record's text form does not read back");
  return 0;
}
