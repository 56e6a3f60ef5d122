// The log line grammar: the hand-written recogniser gives exactly what LINE_RE, run by a
// backtracking engine on the trimmed line, gives, and a recognised time reads back unchanged.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <string>

#include "core/text.h"
#include "fuzz_support.h"
#include "intake/log_line.h"

namespace {

struct Reference {
  pcre2_code* code = nullptr;
  pcre2_match_data* data = nullptr;
  Reference() {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(quorvane::LINE_RE.data()),
                         quorvane::LINE_RE.size(), 0, &error, &offset, nullptr);
    data = pcre2_match_data_create_from_pattern(code, nullptr);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace quorvane;
  static const Reference ref;
  const std::string_view line = fuzz::as_text(bytes, size);
  const auto parsed = parse_line(line);

  // A line holds no line end inside it (the readers split there); the pattern's "." stops at
  // one, so the comparison covers lines only.
  const std::string_view t = trim(line);
  if (t.find_first_of("\r\n") != std::string_view::npos) return 0;
  const int rc = pcre2_match(ref.code, reinterpret_cast<PCRE2_SPTR>(t.data()), t.size(), 0, 0,
                             ref.data, nullptr);
  fuzz::require(rc >= 0 || rc == PCRE2_ERROR_NOMATCH, "the reference engine fails");
  bool matched = rc >= 0;
  std::string groups[4];
  if (matched) {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(ref.data);
    for (int g = 1; g <= 4; ++g)
      groups[g - 1] = std::string(t.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
    matched = parse_timestamp(groups[0]).has_value();
  }
  fuzz::require(parsed.has_value() == matched, "recognised where the pattern is not, or back");
  if (!parsed) return 0;
  fuzz::require(parsed->level == groups[1], "level differs from the pattern's");
  fuzz::require(parsed->module == groups[2], "module differs from the pattern's");
  fuzz::require(parsed->message == groups[3], "message differs from the pattern's");
  fuzz::require(parse_timestamp(groups[0]) == parsed->timestamp, "time differs");
  // A recognised time reads back from its ISO form.
  fuzz::require(parse_iso_datetime(iso_form(parsed->timestamp)) == parsed->timestamp,
                "ISO form does not read back");
  return 0;
}
