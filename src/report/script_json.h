// JSON strings that may stand inside a <script> element of a page.
#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// Appends text as the inside of a JSON string (no surrounding quotes) that no text can end the
// script element from: besides the quote, the backslash and the control characters, every
// non-ASCII character and <, > and & are written as \u escapes (characters beyond U+FFFF as
// their two surrogate escapes), so the result is pure ASCII. text must be valid UTF-8 (see
// decode_utf8).
void append_script_json_string(std::string& out, std::string_view text);

}  // namespace quorvane
