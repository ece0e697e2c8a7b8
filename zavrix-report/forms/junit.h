// The fleet summary as JUnit XML.
#pragma once

#include <iosfwd>

namespace report {

struct FleetSummary;

// For the dashboards of CI systems: a test suite per group (program and
// processor), a test case per node in it, failed where the node is not ok
// there with the node's status as its type; a node that ran on the group's
// processor but not its program a failed case there too; and the nodes
// without results as failed test cases of a suite of their own.
void writeFleetJunit(std::ostream &out, const FleetSummary &s);

} // namespace report
