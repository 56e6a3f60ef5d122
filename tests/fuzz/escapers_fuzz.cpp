// The escapers of the pages: whatever the text, escaped text can never end its element, its
// attribute or its script string, and it reads back as the text decoded.
//   - element text and attribute values: no <, >, " or ' remain, and every & starts one of
//     the five entities written;
//   - a source link: its markup keeps its shape, and its onclick value, with the entities
//     undone, is a call whose single-quoted string reads back as the file's page name;
//   - the embedded log map inside the script element: ASCII JSON without <, > or &, whose
//     key reads back as the name.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "fuzz_support.h"
#include "report/embedded_logs.h"
#include "report/html_writer.h"
#include "report/log_names.h"
#include "report/source_link.h"

namespace {

using quorvane::fuzz::require;

// Undoes the five entities of our escaping; false for any other & sequence.
bool unescape_html(std::string_view s, std::string& out) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#x27;", '\''}};
  out.clear();
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    bool known = false;
    for (const auto& [entity, c] : kEntities) {
      if (s.substr(i).starts_with(entity)) {
        out += c;
        i += entity.size();
        known = true;
        break;
      }
    }
    if (!known) return false;
  }
  return true;
}

void check_escaped_text(std::string_view escaped, std::string_view original) {
  for (const char c : escaped)
    require(c != '<' && c != '>' && c != '"' && c != '\'', "a markup character is left");
  std::string back;
  require(unescape_html(escaped, back), "an & that starts no entity of ours");
  require(back == original, "escaped text does not read back");
}

// Reads the body of a single-quoted script string up to its closing quote; the position after
// it, or npos when the string never closes or a line terminator ends it first.
std::size_t read_script_string(std::string_view s, std::size_t i, std::string& out) {
  out.clear();
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\'') return i + 1;
    if (c == '\n' || c == '\r') return std::string_view::npos;
    if (s.substr(i).starts_with("\xE2\x80\xA8") || s.substr(i).starts_with("\xE2\x80\xA9"))
      return std::string_view::npos;
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) return std::string_view::npos;
    const char e = s[i + 1];
    if (e == 'n') {
      out += '\n';
    } else if (e == 'r') {
      out += '\r';
    } else if (e == 'u' && s.substr(i).starts_with("\\u2028")) {
      out += "\xE2\x80\xA8";
      i += 4;
    } else if (e == 'u' && s.substr(i).starts_with("\\u2029")) {
      out += "\xE2\x80\xA9";
      i += 4;
    } else {
      require(e == '\\' || e == '\'', "an escape the link never writes");
      out += e;
    }
    i += 2;
  }
  return std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace quorvane;
  const std::string_view s = fuzz::as_text(bytes, size);
  const std::string decoded = decode_utf8(s);

  check_escaped_text(html_escape(decoded), decoded);
  {
    HtmlWriter w;
    w.text(s);
    check_escaped_text(std::move(w).str(), decoded);
  }

  // A source link to a file of this name, with the name as link text and extra class.
  // (An empty extra class adds nothing, blank included.)
  const std::string link = source_link({std::string(s), 7}, s, s).str();
  const std::string_view open = s.empty() ? "<a class=\"source-link" : "<a class=\"source-link ";
  require(std::string_view(link).starts_with(open), "a link's start changed");
  const std::size_t class_end = link.find('"', open.size());
  require(class_end != std::string::npos, "the class attribute never ends");
  check_escaped_text(std::string_view(link).substr(open.size(), class_end - open.size()), decoded);
  const std::string_view call = " onclick=\"openLogViewer('";
  require(std::string_view(link).substr(class_end + 1).starts_with(call), "onclick moved");
  const std::size_t value_from = class_end + 1 + std::string_view(" onclick=\"").size();
  const std::size_t value_end = link.find('"', value_from);
  require(value_end != std::string::npos, "the onclick attribute never ends");
  std::string value;
  require(unescape_html(std::string_view(link).substr(value_from, value_end - value_from), value),
          "an & in the onclick value starts no entity of ours");
  std::string file;
  const std::size_t after =
      read_script_string(value, std::string_view("openLogViewer('").size(), file);
  require(after != std::string_view::npos, "the script string never closes");
  require(value.substr(after) == ", 7)", "the call goes on after the string");
  require(file == page_log_name(s), "the script string does not read back");
  const std::string_view tail = std::string_view(link).substr(value_end);
  require(tail.starts_with("\">") && tail.ends_with("</a>"), "the link's end changed");
  check_escaped_text(tail.substr(2, tail.size() - 6), decoded);

  // The embedded map as the page's script holds it.
  EmbeddedLogs logs;
  logs.add(s, EmbeddedLog{});
  std::vector<ContentPiece> pieces;
  logs.json_pieces(pieces);
  std::string json;
  for (const ContentPiece& piece : pieces) json += piece.text;
  require(json.size() == logs.json_size(), "the map's announced size is wrong");
  for (const char c : json) {
    require(static_cast<unsigned char>(c) < 0x80, "the map is not ASCII");
    require(c != '<' && c != '>' && c != '&', "the map holds a markup character");
  }
  const auto parsed = nlohmann::ordered_json::parse(json, nullptr, false);
  require(!parsed.is_discarded() && parsed.is_object() && parsed.size() == 1,
          "the map is not a JSON object of one member");
  require(parsed.begin().key() == decoded && parsed.begin().value() == "",
          "the map's key does not read back");
  return 0;
}
