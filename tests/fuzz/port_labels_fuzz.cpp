// The port-label file, read as a stream, gives exactly what reading the whole text gives: the
// text decoded, cut after the last closing tag of the first element name, and parsed as one
// document by the same rules. The reference below holds the whole text in memory, so it is
// only fit for inputs of a fuzzer's size.
#include <expat.h>

#include <charconv>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/log_text_normalizer.h"
#include "core/text.h"
#include "device/port_labels.h"
#include "fuzz_support.h"

namespace {

using quorvane::PortLabels;
using Labels = std::map<std::int64_t, std::string>;

// Finds the first < followed by a letter, which skips declarations and comments, and reads its
// name of word characters and hyphens. It then cuts the text after the last closing tag of that
// name: for "<a>x</a>y" that gives "<a>x</a>". With no such closing tag, the text is returned
// whole.
std::string_view cut_after_root(std::string_view text) {
  using quorvane::is_alpha;
  using quorvane::is_word;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    if (at + 1 >= text.size() || !is_alpha(text[at + 1])) continue;
    std::size_t end = at + 2;
    while (end < text.size() && (is_word(text[end]) || text[end] == '-')) ++end;
    const std::string closing = "</" + std::string(text.substr(at + 1, end - at - 1)) + ">";
    const std::size_t last = text.rfind(closing);
    if (last == std::string_view::npos) return text;
    return text.substr(0, last + closing.size());
  }
  return text;
}

// Expat callbacks collect labels by depth. An entry element at depth 2 picks one of the four maps
// by its vname attribute, and an element named port followed by digits at depth 3 collects text.
struct Reader {
  XML_Parser parser = nullptr;
  PortLabels labels;
  int depth = 0;
  Labels* entry = nullptr;
  std::optional<std::int64_t> port;
  // Set when a child opens inside a port element, so only the text before its first child becomes
  // the label.
  bool port_text_done = false;
  std::string text;

  static Labels* map_of(PortLabels& l, std::string_view vname) {
    if (vname == "VideoInName") return &l.video_in;
    if (vname == "VideoOutName") return &l.video_out;
    if (vname == "AudioInName") return &l.audio_in;
    if (vname == "AudioOutName") return &l.audio_out;
    return nullptr;
  }
  // port12 gives 12, while port alone, any non-digit after it, or a number past the int64 range
  // gives none.
  static std::optional<std::int64_t> port_number(std::string_view tag) {
    if (!tag.starts_with("port") || tag.size() == 4) return std::nullopt;
    const std::string_view digits = tag.substr(4);
    for (const char c : digits)
      if (!quorvane::is_digit(c)) return std::nullopt;
    std::int64_t n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return n;
  }
  static void start(void* self, const XML_Char* name, const XML_Char** attrs) {
    auto* r = static_cast<Reader*>(self);
    ++r->depth;
    if (r->port && r->depth == 4) r->port_text_done = true;
    if (r->depth == 2 && std::string_view(name) == "entry") {
      std::string_view vname;
      for (const XML_Char** a = attrs; a[0] != nullptr; a += 2)
        if (std::string_view(a[0]) == "vname") vname = a[1];
      // An unknown or missing vname leaves entry null, and the ports under that entry are then
      // ignored.
      r->entry = map_of(r->labels, vname);
    } else if (r->depth == 3 && r->entry != nullptr) {
      r->port = port_number(name);
      r->port_text_done = false;
      r->text.clear();
    }
  }
  static void end(void* self, const XML_Char*) {
    auto* r = static_cast<Reader*>(self);
    // The label is the trimmed text. An empty one stores nothing, and a repeated port number
    // overwrites the earlier label.
    if (r->depth == 3 && r->port) {
      const std::string_view label = quorvane::trim(r->text);
      if (!label.empty()) (*r->entry)[*r->port] = std::string(label);
      r->port.reset();
    } else if (r->depth == 2) {
      r->entry = nullptr;
    }
    --r->depth;
  }
  static void characters(void* self, const XML_Char* s, int len) {
    auto* r = static_cast<Reader*>(self);
    if (r->port && r->depth == 3 && !r->port_text_done)
      r->text.append(s, static_cast<std::size_t>(len));
  }
  // Any entity declaration stops the parse, which makes XML_Parse fail, so the reference then
  // yields no labels at all.
  static void entity(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                     const XML_Char*, const XML_Char*, const XML_Char*) {
    XML_StopParser(static_cast<Reader*>(self)->parser, XML_FALSE);
  }
};

// The whole input is normalised as one piece, cut after its root and parsed in one call; any parse
// failure gives empty labels.
PortLabels reference(std::string_view bytes) {
  std::string text;
  quorvane::LogTextNormalizer normalizer([&](std::string_view piece) { text += piece; });
  normalizer.push(bytes);
  normalizer.finish();
  const std::string_view doc = cut_after_root(text);
  struct Free {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
  };
  // The deleter frees the parser on both returns.
  std::unique_ptr<XML_ParserStruct, Free> parser(XML_ParserCreateNS("UTF-8", '}'));
  Reader reader;
  reader.parser = parser.get();
  XML_SetUserData(parser.get(), &reader);
  // Parameter entities are never read, so an external DTD subset adds nothing.
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetEntityDeclHandler(parser.get(), &Reader::entity);
  XML_SetElementHandler(parser.get(), &Reader::start, &Reader::end);
  XML_SetCharacterDataHandler(parser.get(), &Reader::characters);
  if (XML_Parse(parser.get(), doc.data(), static_cast<int>(doc.size()), XML_TRUE) != XML_STATUS_OK)
    return {};
  return std::move(reader.labels);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace quorvane;
  const std::string_view input = fuzz::as_text(bytes, size);
  const PortLabels streamed = parse_localinf(fuzz::write_input(kPortLabelFile, input));
  fuzz::require(streamed == reference(input), "the stream and the whole text disagree");
  return 0;
}
