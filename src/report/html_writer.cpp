/*
 * Puts arbitrary text into page markup. Pure ASCII is escaped directly; anything else is first
 * decoded with replacement, and attribute values take the same path.
 */
#include "report/html_writer.h"

#include "core/text.h"

namespace quorvane {

void append_page_text(std::string& out, std::string_view s) {
  if (is_ascii(s)) {
    append_html_escaped(out, s);
  } else {
    append_html_escaped(out, decode_utf8(s));
  }
}

HtmlWriter& HtmlWriter::attribute(Markup name, std::string_view value) {
  out_ += ' ';
  out_ += name.view();
  out_ += "=\"";
  append_page_text(out_, value);
  out_ += '"';
  return *this;
}

}  // namespace quorvane
