// Text helpers shared by every layer: ASCII character classes, trimming, UTF-8 decoding with
// replacement, number formats and HTML escaping.
//
// Character classes are ASCII throughout: a non-ASCII character is never a digit, white space
// or word character, and case changes touch ASCII letters only.
#pragma once

#include <bit>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace quorvane {

// Blank, tab, line feed, vertical tab, form feed and carriage return.
constexpr bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_word(char c) {
  return is_alpha(c) || is_digit(c) || c == '_';
}
constexpr bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The first sizeof(Word) bytes of text as one word, in the machine's byte order, as a load of
// that many bytes reads them: words to compare loaded text with, made at compile time.
template <typename Word>
constexpr Word packed_word(std::string_view text) {
  Word w = 0;
  for (std::size_t i = 0; i < sizeof(Word); ++i) {
    const std::size_t byte = std::endian::native == std::endian::little ? i : sizeof(Word) - 1 - i;
    w |= static_cast<Word>(static_cast<unsigned char>(text[i])) << (8 * byte);
  }
  return w;
}
constexpr char to_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

std::string_view trim(std::string_view s);
std::string_view trim_left(std::string_view s);
std::string_view trim_right(std::string_view s);
std::string lower(std::string_view s);
// Case-insensitive (ASCII) substring test.
bool contains_icase(std::string_view haystack, std::string_view needle);

// Length of the leading run of bytes below 0x80 of s[0..n), checked eight at a time.
std::size_t ascii_run(const unsigned char* s, std::size_t n);

// The first byte c in [p, end), or end. Finding line ends is the reading's inner loop: glibc's
// memchr is vectorised, but other C libraries' (Wine's, under which the Windows build is
// tested) go byte by byte, so elsewhere the search tests eight bytes at a time.
const char* find_byte(const char* p, const char* end, char c);

// A text from the file system (a name, a path, a message that holds one) as it may be printed
// on a terminal or in the window's log view: control characters (C0, DEL and C1) and bytes that
// are not UTF-8 become visible escapes (\n, \r, \t, \xNN for a byte, \u0085 for a C1
// character), so that no name can forge a line of its own, move the cursor or hide text. Any
// other text is returned as it is.
std::string printable(std::string_view text);

// What a failure that reached the top means, in words for the user: the exception's own
// message, printable; a failure to allocate becomes "not enough memory", since the standard
// library names those by their C++ type ("std::bad_alloc") or an internal function.
std::string describe_failure(const std::exception& e);

// True when every byte is below 0x80.
bool is_ascii(std::string_view s);

// True when bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);
// The length of the longest prefix of bytes made of well-formed sequences: where the first
// sequence to be replaced starts, or bytes.size() when there is none.
std::size_t valid_utf8_prefix(std::string_view bytes);

// Decodes UTF-8, writing one U+FFFD for each maximal invalid subsequence, as browsers do.
// Valid input comes back unchanged.
std::string decode_utf8(std::string_view bytes);
// Appends the decoded form of bytes to out.
void append_decoded_utf8(std::string& out, std::string_view bytes);

// 12345 -> "12,345".
std::string with_thousands(std::int64_t n);
// A number rendered with a fixed count of decimals, correctly rounded from its binary value
// (halves to even where the binary value is exactly half).
std::string fixed_decimals(double value, int decimals);

// Escapes &, <, >, " and ' for element content and attribute values.
std::string html_escape(std::string_view s);
void append_html_escaped(std::string& out, std::string_view s);

}  // namespace quorvane
