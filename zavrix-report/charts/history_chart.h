// The SVG chart of a node's history.
#pragma once

#include "zavrix-report/model/history.h"

#include <iosfwd>

namespace report {

// A panel per group (program and processor) with a line per test, its
// ratio to the baseline over the jobs in order of time, and the median over
// the tests in bold. history is judged (judgeHistory).
void writeHistoryChart(std::ostream &out, const History &history);

} // namespace report
