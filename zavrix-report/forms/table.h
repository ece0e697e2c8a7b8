// The table of the blocks, as the programs show them or one line each.
#pragma once

#include "zavrix-report/forms/writer.h"

#include <iosfwd>
#include <memory>

namespace report {

// Each block as the programs show it, within 80 columns: a header
// (program, processor, node, date, verdict, note), the rates and, where a
// check value is not the exact one, the check values; then the 8-thread
// rate / 1-thread rate per column, averaged over the blocks of each
// processor and program.
std::unique_ptr<Writer> makeTable(std::ostream &out);

// One line per block with the 1- and 8-thread rates (its names padded,
// never cut), then the same thread scaling.
std::unique_ptr<Writer> makeWideTable(std::ostream &out);

} // namespace report
