// The fleet summary as JSON.
#pragma once

#include <iosfwd>

namespace report {

struct FleetSummary;

// {"format": "zavrix-report-fleet", "version": 2, "job": ...,
//  "slow_ratio": ..., "counts": {...}, "nodes": [...]}, a line per node.
inline constexpr int fleetJsonVersion = 2;
void writeFleetJson(std::ostream &out, const FleetSummary &s);

} // namespace report
