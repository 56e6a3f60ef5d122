/*
 * Small writers that emit the report's recurring HTML shapes through HtmlWriter. Literal tags go
 * through markup and caller texts through text, so texts are escaped. Each open_ function leaves
 * an element open that its close_ partner must end, and rows, cells and values are written in
 * between.
 */
#include "report/section_markup.h"

namespace quorvane {

void write_h2(HtmlWriter& w, Markup title, const Html& link) {
  w.markup("<h2>").markup(title).html(link).markup("</h2>\n");
}

void open_card_table(HtmlWriter& w, std::initializer_list<Markup> columns) {
  w.markup("<div class=\"card\">\n<table>\n<thead><tr>");
  for (const Markup& column : columns) w.markup("<th>").markup(column).markup("</th>");
  w.markup("</tr></thead>\n<tbody>\n");
}

void close_card_table(HtmlWriter& w) {
  w.markup("</tbody>\n</table>\n</div>\n");
}

// The class lets the shared style sheet highlight the row. The caller writes the cells and must
// end the row with </tr> itself.
void open_row(HtmlWriter& w, bool problem_row) {
  if (problem_row) {
    w.markup("<tr class=\"problem-row\">");
  } else {
    w.markup("<tr>");
  }
}

void text_cell(HtmlWriter& w, std::string_view text) {
  w.markup("<td>").text(text).markup("</td>");
}

void number_cell(HtmlWriter& w, std::int64_t n) {
  w.markup("<td>").number(n).markup("</td>");
}

void open_item(HtmlWriter& w, Markup label) {
  w.markup("<div class=\"info-item\"><span class=\"info-label\">")
      .markup(label)
      .markup("</span><span class=\"info-value\">");
}

void close_item(HtmlWriter& w) {
  w.markup("</span></div>\n");
}

void text_item(HtmlWriter& w, Markup label, std::string_view value) {
  open_item(w, label);
  w.text(value);
  close_item(w);
}

}  // namespace quorvane
