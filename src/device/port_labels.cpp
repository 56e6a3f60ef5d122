#include "device/port_labels.h"

#include <expat.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/line_reader.h"
#include "core/text.h"
#include "device/scan.h"

namespace quorvane {
namespace {

// The text ends after the root's last closing tag: the switcher appends a size-check marker
// after the document, which is not XML. Without a closing tag the text is left whole.
std::string_view cut_after_root(std::string_view text) {
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    if (at + 1 >= text.size() || !is_alpha(text[at + 1])) continue;
    std::size_t end = at + 2;
    while (end < text.size() && (is_word(text[end]) || text[end] == '-')) ++end;
    std::string closing = "</";
    closing.append(text.substr(at + 1, end - at - 1));
    closing += '>';
    const std::size_t last = text.rfind(closing);
    if (last == std::string_view::npos) return text;
    return text.substr(0, last + closing.size());
  }
  return text;
}

std::map<std::int64_t, std::string>* map_of(PortLabels& labels, std::string_view vname) {
  if (vname == "VideoInName") return &labels.video_in;
  if (vname == "VideoOutName") return &labels.video_out;
  if (vname == "AudioInName") return &labels.audio_in;
  if (vname == "AudioOutName") return &labels.audio_out;
  return nullptr;
}

// The number of a "port<digits>" tag; absent for any other tag.
std::optional<std::int64_t> port_number(std::string_view tag) {
  if (!tag.starts_with("port") || tag.size() == 4) return std::nullopt;
  const std::string_view digits = tag.substr(4);
  for (const char c : digits)
    if (!is_digit(c)) return std::nullopt;
  return device::to_int(digits);
}

// Expat callbacks. Depth 1 is the root, 2 its "entry" children, 3 their "port<N>" children.
struct LabelReader {
  XML_Parser parser = nullptr;
  PortLabels labels;
  int depth = 0;
  std::map<std::int64_t, std::string>* entry = nullptr;  // the map of the open entry
  std::optional<std::int64_t> port;                      // the open port element
  bool port_text_done = false;  // a child element ended the port's own text
  std::string text;

  static void start(void* self, const XML_Char* name, const XML_Char** attrs) {
    static_cast<LabelReader*>(self)->on_start(name, attrs);
  }
  static void end(void* self, const XML_Char* /*name*/) {
    static_cast<LabelReader*>(self)->on_end();
  }
  static void characters(void* self, const XML_Char* s, int len) {
    auto* r = static_cast<LabelReader*>(self);
    if (r->port && r->depth == 3 && !r->port_text_done)
      r->text.append(s, static_cast<std::size_t>(len));
  }
  // Entity declarations are refused outright: no document of ours needs one, and refusing
  // them rules out expansion bombs.
  static void entity_declared(void* self, const XML_Char*, int, const XML_Char*, int,
                              const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    XML_StopParser(static_cast<LabelReader*>(self)->parser, XML_FALSE);
  }

  void on_start(std::string_view name, const XML_Char** attrs) {
    ++depth;
    if (port && depth == 4) port_text_done = true;
    if (depth == 2 && name == "entry") {
      std::string_view vname;
      for (const XML_Char** a = attrs; a[0] != nullptr; a += 2)
        if (std::string_view(a[0]) == "vname") vname = a[1];
      entry = map_of(labels, vname);
    } else if (depth == 3 && entry != nullptr) {
      port = port_number(name);
      port_text_done = false;
      text.clear();
    }
  }

  void on_end() {
    if (depth == 3 && port) {
      const std::string_view label = trim(text);
      if (!label.empty()) (*entry)[*port] = std::string(label);
      port.reset();
    } else if (depth == 2) {
      entry = nullptr;
    }
    --depth;
  }
};

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

// The labels of a whole document; empty when it is not well-formed.
PortLabels read_labels(std::string_view text) {
  // The text is already UTF-8 (decoded with replacement), whatever its declaration says.
  // Namespace processing keeps a prefixed or namespaced "entry" from passing as ours.
  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreateNS("UTF-8", '}'));
  if (!parser) return {};
  LabelReader reader;
  reader.parser = parser.get();
  XML_SetUserData(parser.get(), &reader);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetEntityDeclHandler(parser.get(), &LabelReader::entity_declared);
  XML_SetElementHandler(parser.get(), &LabelReader::start, &LabelReader::end);
  XML_SetCharacterDataHandler(parser.get(), &LabelReader::characters);

  constexpr std::size_t kChunk = 1 << 20;
  std::size_t at = 0;
  do {
    const std::size_t len = std::min(kChunk, text.size() - at);
    const bool last = at + len == text.size();
    if (XML_Parse(parser.get(), text.data() + at, static_cast<int>(len),
                  last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
      return {};
    at += len;
  } while (at < text.size());
  return std::move(reader.labels);
}

}  // namespace

PortLabels parse_localinf(const std::filesystem::path& dgx_dir) {
  try {
    const std::filesystem::path path = dgx_dir / kPortLabelFile;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return {};
    std::string text;
    for_each_line(path, [&](std::string_view raw) {
      append_decoded_utf8(text, raw);
      text += '\n';
    });
    return read_labels(cut_after_root(text));
  } catch (const std::system_error&) {
    // The file cannot be opened or read: no labels.
    return {};
  }
}

}  // namespace quorvane
