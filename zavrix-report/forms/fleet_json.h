// The fleet summary as JSON.
#pragma once

#include <iosfwd>

namespace report {

struct FleetSummary;

// {"format": "zavrix-report-fleet", "version": 2, "job": ...,
//  "slow_ratio": ..., "counts": {...}, "nodes": [...]}, a line per node;
// version 3 where a node was screened: faulty counted, each screened node
// with its "screen".
inline constexpr int fleetJsonVersion = 2, fleetScreenJsonVersion = 3;
void writeFleetJson(std::ostream &out, const FleetSummary &s);

} // namespace report
