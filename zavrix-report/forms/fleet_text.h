// The fleet summary as text.
#pragma once

#include <iosfwd>

namespace report {

struct FleetSummary;

// The text summary within 80 columns, its names never cut: a line per node
// and group, the worst status first (in the order of NodeStatus: failed,
// hung, missing, slow, incomplete, ok, not judged), each group's details
// under it, then the count per status.
void writeFleetText(std::ostream &out, const FleetSummary &s);

} // namespace report
