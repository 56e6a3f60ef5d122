/*
 * Builds the onclick links into the embedded log viewer. A file name is turned into its page name
 * and escaped for a single-quoted script string, then HTML-escaped by HtmlWriter::text. The
 * browser undoes the HTML escaping when it reads the attribute, which leaves only the script
 * escaping for the script to see. heading_source_link wraps source_link with a parenthesised name
 * for h2 headings.
 */
#include "report/source_link.h"

#include "core/text.h"
#include "report/log_names.h"

namespace quorvane {

std::string script_string_escape(std::string_view s) {
  // Decoding first means the check for U+2028 and U+2029 below works on well-formed sequences
  // only.
  const std::string decoded = decode_utf8(s);
  std::string out;
  out.reserve(decoded.size() + 8);
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const char c = decoded[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
        if (c == '\xE2' && i + 2 < decoded.size() && decoded[i + 1] == '\x80' &&
            (decoded[i + 2] == '\xA8' || decoded[i + 2] == '\xA9')) {
          out += decoded[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          // Skips the two continuation bytes, which the escape just written already stands for.
          i += 2;
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

Html source_link(const SourceRef& ref, std::string_view text, std::string_view extra_class) {
  HtmlWriter w;
  w.markup("<a class=\"source-link");
  // The extra class also goes through text, so a quote in it cannot end the class attribute.
  if (!extra_class.empty()) w.markup(" ").text(extra_class);
  w.markup("\" onclick=\"openLogViewer('")
      .text(script_string_escape(page_log_name(ref.file)))
      .markup("', ")
      .number(ref.line)
      .markup(")\">")
      .text(text)
      .markup("</a>");
  return std::move(w).fragment();
}

Html heading_source_link(std::string_view file, std::optional<std::int64_t> line) {
  std::string text = "(";
  text += page_log_name(file);
  text += ')';
  HtmlWriter w;
  // The link points at the file's real name with the line defaulted to 1. Only its visible text
  // uses the page name.
  w.markup(" ").html(source_link(SourceRef{std::string(file), line.value_or(1)}, text));
  return std::move(w).fragment();
}

}  // namespace quorvane
