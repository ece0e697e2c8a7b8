// The SVG chart of the fleet.
#pragma once

#include <iosfwd>

namespace report {

struct FleetSummary;

// A panel per group (program and processor) with a bar per node, its rate
// / the group's median, the nodes in order of that ratio, the slow
// threshold as a line, failed nodes in red and marked; under the panels the
// nodes per status (s.counts) and every node not ok named, by status.
void writeFleetChart(std::ostream &out, const FleetSummary &s);

} // namespace report
