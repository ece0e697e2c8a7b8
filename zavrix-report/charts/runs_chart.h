// The SVG chart of blocks: MFLOPS on a log scale against the thread count.
#pragma once

#include "zavrix-report/model/fleet.h"
#include "zavrix-report/model/history.h"
#include "zavrix-report/read/results.h"

#include <iosfwd>
#include <vector>

namespace report {

// Blocks drawn at most: a chart of more is no longer readable.
inline constexpr std::size_t maxChartBlocks = 32;

// One panel per block with a line per kernel and size over 1, 2, 4 and 8
// threads; or, with compare, one panel per kernel and size with a bar per
// block at each thread count. All panels share one scale.
void writeChart(std::ostream &out, const std::vector<Block> &blocks,
                bool compare);

// The fleet: a panel per group (program and processor) with a bar per node,
// its rate / the group's median, the nodes in order of that ratio, the slow
// threshold as a line, failed nodes in red and marked; under the panels the
// nodes per status (s.counts) and every node not ok named, by status.
void writeFleetChart(std::ostream &out, const FleetSummary &s);

// A node's history: a panel per group (program and processor) with a line
// per test, its ratio to the baseline over the jobs in order of time, and
// the median over the tests in bold. history is judged (judgeHistory).
void writeHistoryChart(std::ostream &out, const History &history);

} // namespace report
