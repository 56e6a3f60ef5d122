// The record loader: a file loads exactly when it is UTF-8 JSON text without a byte-order
// mark that has the shape of a record, the parse agrees with the JSON library's own (values
// and member order, also when a shape keeps only some members), the summary's loader decides
// and reads as the full one, and a loaded record written back in the record's text form is pure
// ASCII and reads back the same.
#include <cstdint>
#include <string>

#include "core/text.h"
#include "fleet/analysis_record.h"
#include "fleet/ordered_json.h"
#include "fleet/record_shape.h"
#include "fleet/summary_record.h"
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
  // The library takes a NUL byte for the end of the text; text that goes on after the value
  // with anything but white space is not JSON here.
  if (text.find('\0') != std::string_view::npos) library.reset();
  fuzz::require(std::holds_alternative<Json>(ours) == library.has_value(),
                "the parse succeeds where the library's fails, or back");
  if (library) {
    fuzz::require(std::get<Json>(ours) == *library, "the parse gives other values");
    fuzz::require(std::get<Json>(ours).dump() == library->dump(), "members in another order");
  }

  // Keeping only what a shape names changes nothing else; sunk elements arrive in order.
  const JsonShape leaf{};
  const JsonShape item{{{"a", &leaf}, {"b", nullptr}}};
  const JsonShape sunk{{}, &item, /*to_sink=*/true};
  const JsonShape root{{{"findings", &sunk}, {"sessions", &item}, {"x", nullptr}}};
  struct Sink : JsonItemSink {
    Json items;
    void begin_array() override { items = Json::array(); }
    void item(Json&& value) override { items.push_back(std::move(value)); }
  } sink;
  const auto shaped = parse_ordered_json(text, &root, &sink);
  fuzz::require(std::holds_alternative<Json>(shaped) == library.has_value(),
                "a shape changes whether the text parses");
  if (library) {
    // The reference: the library's value cut down to the shape.
    const auto cut = [](const auto& self, const Json& v, const JsonShape* shape) -> Json {
      if (!shape) return v;
      if (v.is_object()) {
        Json out = Json::object();
        for (const auto& [k, member] : v.items())
          for (const auto& m : shape->members)
            if (m.name == k) out[k] = self(self, member, m.shape);
        return out;
      }
      if (v.is_array()) {
        Json out = Json::array();
        if (shape->items && !shape->to_sink)
          for (const Json& e : v) out.push_back(self(self, e, shape->items));
        return out;
      }
      return v;
    };
    fuzz::require(std::get<Json>(shaped).dump() == cut(cut, *library, &root).dump(),
                  "a shape changes what it keeps");
    const Json* findings =
        library->is_object() && library->contains("findings") ? &(*library)["findings"] : nullptr;
    if (findings && findings->is_array()) {
      Json expected_items = Json::array();
      for (const Json& e : *findings) expected_items.push_back(cut(cut, e, &item));
      fuzz::require(sink.items.dump() == expected_items.dump(), "the sink gets other elements");
    }
  }

  const auto& dir = fuzz::write_input("analysis.json", text);
  std::string warning;
  RecordLoadCallbacks callbacks{nullptr, [&](std::string_view line) { warning = line; }};
  const auto records = load_analysis_json_files(dir, callbacks);
  const bool loadable = library.has_value() && is_valid_utf8(text) &&
                        !text.starts_with("\xEF\xBB\xBF") && !record_defect(*library);
  fuzz::require(records.size() == (loadable ? 1u : 0u), "loaded where it should not, or back");
  fuzz::require(loadable == warning.empty(), "a warning for a loaded file, or none for a failure");
  std::string summary_warning;
  RecordLoadCallbacks summary_callbacks{nullptr,
                                        [&](std::string_view line) { summary_warning = line; }};
  const auto summaries = load_summary_records(dir, summary_callbacks);
  fuzz::require(summary_warning == warning, "the summary's loader warns otherwise");
  fuzz::require(summaries.size() == records.size() &&
                    (records.empty() || summaries[0] == summary_record_of(records[0])),
                "the summary's loader reads otherwise");
  if (records.empty()) return 0;

  const std::string written = analysis_record_text(records[0]);
  fuzz::require(is_ascii(written), "the record's text form is not ASCII");
  const auto again = parse_ordered_json(written);
  fuzz::require(std::holds_alternative<Json>(again) && std::get<Json>(again) == records[0],
                "the record's text form does not read back");
  return 0;
}
