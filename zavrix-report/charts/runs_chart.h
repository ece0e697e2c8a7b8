// The SVG chart of blocks: MFLOPS against the thread count.
#pragma once

#include "zavrix-report/read/results.h"

#include <cstddef>
#include <iosfwd>
#include <vector>

namespace report {

// Blocks drawn at most: a chart of more is no longer readable.
inline constexpr std::size_t maxChartBlocks = 32;

// One panel per block with a line per kernel and size over 1, 2, 4 and 8
// threads, all on one log scale; or, with compare, one panel per kernel and
// size with a bar per block at each thread count, each panel on a linear
// scale from 0.
void writeChart(std::ostream &out, const std::vector<Block> &blocks,
                bool compare);

} // namespace report
