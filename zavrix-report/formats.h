// The text forms of blocks: the comparison table with its thread-scaling
// summary, CSV and JSON.
#pragma once

#include "zavrix-report/results.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace report {

// s, or its first width - 3 characters and "..." when it is longer (width >=
// 3). s is valid UTF-8; a character is one code point.
std::string shortened(const std::string &s, std::size_t width);

// The characters of valid UTF-8 text s.
std::size_t characters(std::string_view s);

// s shortened to width characters and padded with spaces to them.
std::string fit(const std::string &s, std::size_t width);

// s padded with spaces to width characters; a longer s stays whole.
std::string padded(const std::string &s, std::size_t width);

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
// indent spaces; a piece is never cut (one longer than a line stands
// alone). Ends with a line feed.
std::string wrapped(std::string start, const std::vector<Piece> &pieces,
                    std::size_t indent);

// The words of text as pieces separated by one space.
std::vector<Piece> words(const std::string &text);

// An ISO 8601 date as people read it: "2026-12-22 06:23:32"; "-" if empty.
std::string readableDate(const std::string &iso);

// An output form of the blocks: start, then each block as it is read, then
// end. Each writes to the stream it was made with, one block at a time, so
// any number of blocks streams through.
class Writer {
public:
  virtual ~Writer() = default;
  virtual void start() {}
  virtual void block(const Block &b) = 0;
  virtual void end() {}
};

// The output forms, each chosen by the option --name with its help text; the
// first is the default and has no option.
//  table: each block as the programs show it, within 80 columns: a header
//    (program, processor, node, date, verdict, note), the rates and, where
//    a check value is not the exact one, the check values; then the
//    8-thread rate / 1-thread rate per column, averaged over the blocks of
//    each processor and program.
//  wide: one line per block with the 1- and 8-thread rates (its names
//    padded, never cut), then the same thread scaling.
//  csv: a heading record, then one record per block (RFC 4180 quoting; an
//    absent value is an empty field).
//  json: {"format": "zavrix-report", "version": 1, ..., "blocks": [...]},
//    the schema the README describes.
struct Format {
  const char *name;
  const char *help;
  std::unique_ptr<Writer> (*make)(std::ostream &out);
};
const std::vector<Format> &formats();
inline constexpr int jsonVersion = 1;

// The writer of the form with this name, or null.
std::unique_ptr<Writer> makeWriter(const std::string &name, std::ostream &out);

} // namespace report
