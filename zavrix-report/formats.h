// The text forms of blocks: the comparison table with its thread-scaling
// summary, CSV and JSON. Each writes one block at a time, so any number of
// blocks streams through.
#pragma once

#include "zavrix-report/results.h"

#include <array>
#include <iosfwd>
#include <map>
#include <utility>

namespace report {

// s, or its first width - 3 characters and "..." when it is longer (width >=
// 3).
std::string shortened(const std::string &s, std::size_t width);

// An ISO 8601 date as people read it: "2026-12-22 06:23:32"; "-" if empty.
std::string readableDate(const std::string &iso);

// The table: one line per block, with the 1- and 8-thread rates.
void writeTableHeading(std::ostream &out);
void writeTableLine(std::ostream &out, const Block &b);

// 8-thread rate / 1-thread rate per column, averaged over the blocks of each
// program and processor.
struct Scaling {
  struct Sums {
    long blocks = 0;
    std::array<double, 6> ratio{};
    std::array<long, 6> count{};
  };
  std::map<std::pair<std::string, std::string>, Sums> groups;
};
void addScaling(Scaling &s, const Block &b);
void writeScaling(std::ostream &out, const Scaling &s);

// CSV: a heading record, then one record per block (RFC 4180 quoting; an
// absent value is an empty field).
void writeCsvHeading(std::ostream &out);
void writeCsvRecord(std::ostream &out, const Block &b);

// JSON: {"format": "zavrix-report", "version": 1, ..., "blocks": [...]},
// the schema the README describes. Start, the blocks, then end.
inline constexpr int jsonVersion = 1;
void writeJsonStart(std::ostream &out);
void writeJsonBlock(std::ostream &out, const Block &b, bool first);
void writeJsonEnd(std::ostream &out);

} // namespace report
