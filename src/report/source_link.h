// Links that open the embedded log viewer at a cited line.
//
// A link is `<a class="source-link" onclick="openLogViewer('{file}', {line})">text</a>`. The
// file name is the file's page name (report/log_names.h), written as a single-quoted script
// string, then HTML-escaped like every other text, so no file name can break out of the
// string, the attribute or the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/source_ref.h"
#include "report/html_writer.h"

namespace quorvane {

// s as the inside of a single-quoted script string: backslash and single quote get a
// backslash in front; line feed, carriage return, U+2028 and U+2029 become \n, \r, \u2028 and
// \u2029, since a raw line end would end the string. Undecodable bytes become U+FFFD first.
std::string script_string_escape(std::string_view s);

// A source link with the given link text; extra_class, when not empty, is added after
// "source-link" in the class attribute.
Html source_link(const SourceRef& ref, std::string_view text, std::string_view extra_class = {});

// What a section taken from a console capture appends to its h2 text: one blank and a source
// link whose text is the file's page name in parentheses. A missing line counts as line 1.
Html heading_source_link(std::string_view file, std::optional<std::int64_t> line);

}  // namespace quorvane
