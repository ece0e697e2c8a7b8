// Each node's message: its status and what is wrong with it, on one line.
#pragma once

#include <iosfwd>
#include <string>

namespace report {

struct FleetSummary;
struct NodeSummary;

// The node's status and what is wrong with it, on one line, as
// zavrix-healthcheck prints it and zavrix-srun --drain gives it to Slurm:
// "failed: zavrixg7: errors in 2T 2op 12.8KB", "slow: zavrixg7: ratio
// 0.33", "hung: zavrixg7: 1 of 1 runs cut short; timed out after 300 s in
// run 1 of 1", "faulty: cpu 17 (core 8, package 0): binary64 triadplus2
// AVX-512 lane 5, mantissa bit 12, fails 7 of 10", "ok". What its screen
// says (screenDetails), the details of each group without how it was
// judged (against the reference, not judged), "slow" said once, then the
// reason.
std::string nodeMessage(const NodeSummary &n);

// For scripts (--messages): a line per node in the summary's order, its
// name as printableName writes it, a tab, its status, a tab and its
// message.
void writeFleetMessages(std::ostream &out, const FleetSummary &s);

} // namespace report
