// The text forms of blocks: the comparison table with its thread-scaling
// summary, CSV and JSON.
#pragma once

#include "zavrix-report/forms/writer.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace report {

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
