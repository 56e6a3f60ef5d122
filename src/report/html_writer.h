// Writing page markup with escaping as the default.
//
// Text from anywhere (file names, captures, log lines, paths) goes in through text() or
// attribute(), which decode it as UTF-8 with replacement and HTML-escape it. Markup goes in
// only as a Markup, which can be made from a compile-time text alone, or as an Html fragment,
// which only a writer can produce, or as an Asset, made at build time from our own style
// sheets and scripts; so no text read from a file can become markup by accident.
#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "report/asset.h"

namespace quorvane {

// Markup written by our own code: a string literal, checked at compile time.
class Markup {
 public:
  template <std::size_t N>
  consteval Markup(const char (&literal)[N]) : text_(literal, N - 1) {}
  constexpr std::string_view view() const { return text_; }

 private:
  std::string_view text_;
};

// A finished piece of markup, made by an HtmlWriter and safe to insert as it stands.
class Html {
 public:
  Html() = default;
  const std::string& str() const { return markup_; }

 private:
  friend class HtmlWriter;
  explicit Html(std::string markup) : markup_(std::move(markup)) {}
  std::string markup_;
};

// Appends s to out as page text: decoded as UTF-8 (undecodable bytes become U+FFFD) and with
// &, <, >, " and ' written as entities, so it is safe in element content and in quoted
// attribute values alike. Every text of a page goes through this one function.
void append_page_text(std::string& out, std::string_view s);

class HtmlWriter {
 public:
  HtmlWriter& markup(Markup m) {
    out_ += m.view();
    return *this;
  }
  HtmlWriter& text(std::string_view s) {
    append_page_text(out_, s);
    return *this;
  }
  template <std::integral N>
  HtmlWriter& number(N n) {
    out_ += std::to_string(n);
    return *this;
  }
  // ` name="value"`, the value escaped.
  HtmlWriter& attribute(Markup name, std::string_view value);
  HtmlWriter& html(const Html& fragment) {
    out_ += fragment.str();
    return *this;
  }
  // The text of one of our own asset files (style sheet, script), as it stands.
  HtmlWriter& asset(Asset a) {
    out_ += a.view();
    return *this;
  }

  std::size_t size() const { return out_.size(); }
  Html fragment() && { return Html(std::move(out_)); }
  std::string str() && { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace quorvane
