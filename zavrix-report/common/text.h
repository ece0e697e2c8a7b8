// Text as people's outputs lay it out: texts and names made printable,
// characters counted, texts cut, padded and wrapped within a line, dates made
// readable, texts escaped for XML.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace report {

// A name (of a file, a folder, a node) as every output and message writes
// it: valid UTF-8, every byte that is not part of a well-formed sequence (an
// overlong form, a surrogate, beyond U+10FFFF, cut) or that is part of a
// control character (U+0000 to U+001F, U+007F to U+009F) written as '?'.
std::string printableName(std::string_view name);

// A copy of a text read (a note, a processor's name, a reason of
// zavrix-srun) that any output can hold: printable ASCII, every other byte
// (a tab, an escape, a byte of UTF-8) written as '?', as the README says.
std::string printable(std::string_view text);

// The characters of valid UTF-8 text s.
std::size_t characters(std::string_view s);

// s, or its first width - 3 characters and "..." when it is longer (width >=
// 3). s is valid UTF-8; a character is one code point.
std::string shortened(const std::string &s, std::size_t width);

// s shortened to width characters and padded with spaces to them.
std::string fit(const std::string &s, std::size_t width);

// s padded with spaces to width characters; a longer s stays whole.
std::string padded(const std::string &s, std::size_t width);

// s without the spaces at its end.
std::string withoutTrailingSpaces(const std::string &s);

// Lines of people's outputs hold at most lineWidth columns, so that a
// terminal of 80 wraps none.
inline constexpr std::size_t lineWidth = 79;

// A piece of text laid out by wrapped, and what separates it from the piece
// before it on a line.
struct Piece {
  std::string text;
  const char *separator;
};

// start followed by the pieces, each after its separator on the same line
// or, when it would pass lineWidth, at the start of the next line after
// indent spaces. A piece is never cut: one longer than such a line is
// broken at its spaces and its words laid out alike, a word longer than a
// line standing alone. Ends with a line feed.
std::string wrapped(std::string start, const std::vector<Piece> &pieces,
                    std::size_t indent);

// The words of text as pieces separated by one space.
std::vector<Piece> words(const std::string &text);

// An ISO 8601 date as people read it: "2026-12-22 06:23:32"; "-" if empty.
std::string readableDate(const std::string &iso);

// A UTC date ("2026-12-25T01:30:00.123Z", as zavrix-screen writes its
// start) in this machine's local time as the programs write their dates:
// "2026-12-25T10:30:00" in Tokyo; empty when it is no such date.
std::string localDate(const std::string &utc);

// s with the characters that XML gives a meaning (&, <, > and ") escaped,
// and those that XML 1.0 cannot hold (a control character but tab, line
// feed and carriage return, U+FFFE, U+FFFF) and each byte that is not
// UTF-8 (a surrogate among them) written as '?'.
std::string xmlEscaped(const std::string &s);

} // namespace report
