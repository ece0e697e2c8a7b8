// The forms in which the fleet is written: its summary as text, JSON and
// JUnit XML, the reference file, and the --summary table of each machine's
// runs.
#pragma once

#include "zavrix-report/forms/writer.h"
#include "zavrix-report/model/fleet.h"

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace report {

// The text summary within 80 columns, its names never cut: a line per node
// and group, the worst status first (in the order of NodeStatus: failed,
// hung, missing, slow, incomplete, ok, not judged), each group's details
// under it, then the count per status.
void writeFleetText(std::ostream &out, const FleetSummary &s);

// "150 nodes: 3 failed, 2 hung, ...": the nodes per status, every status
// named, as the text summary ends and the fleet chart says it.
std::string countsText(const FleetSummary &s);

// The node's status and what is wrong with it, on one line, as
// zavrix-healthcheck prints it and zavrix-srun --drain gives it to Slurm:
// "failed: zavrixg7: errors in 2T 2op 12.8KB", "slow: zavrixg7: ratio
// 0.33", "hung: zavrixg7: 1 of 1 runs cut short; timed out after 300 s in
// run 1 of 1", "ok". The details of each group without how it was judged
// (against the reference, not judged), "slow" said once, then the reason.
std::string nodeMessage(const NodeSummary &n);

// For scripts (--messages): a line per node in the summary's order, its
// name as printableName writes it, a tab, its status, a tab and its
// message.
void writeFleetMessages(std::ostream &out, const FleetSummary &s);

// "the 8-thread tests could not start", "the 4- and 8-thread tests ...",
// "the test 4T 2op 12800KB ...": tests (not empty, in order) named by their
// rows where a whole row did not run.
std::string notRunText(const std::vector<int> &tests);

// What the JUnit XML says of node n in its group g: what the text summary
// says, with the ratio that makes it slow and the threshold it is below
// ("errors in 2T 2op 12.8KB; slow (ratio 0.50, below 0.85)", "the 8-thread
// tests at 0.01, below 0.51" where n is slow); empty when nothing.
std::string caseDetails(const NodeSummary &n, const NodeGroup &g,
                        double slowRatio);

// {"format": "zavrix-report-fleet", "version": 2, "job": ...,
//  "slow_ratio": ..., "counts": {...}, "nodes": [...]}
inline constexpr int fleetJsonVersion = 2;
void writeFleetJson(std::ostream &out, const FleetSummary &s);

// For the dashboards of CI systems: a test suite per group (program and
// processor), a test case per node in it, failed where the node is not ok
// there with the node's status as its type; a node that ran on the group's
// processor but not its program a failed case there too; and the nodes
// without results as failed test cases of a suite of their own.
void writeFleetJunit(std::ostream &out, const FleetSummary &s);

// What a check measured around its programs, for the metrics: taken from
// the script that ran them, as a block's dates hold whole seconds of local
// time and a program that crashed or hung wrote no end, or no block.
struct CheckTimes {
  std::optional<long long> started;      // seconds since the epoch
  std::map<std::string, double> seconds; // program: how long its run took
};

// The metrics of one node's check for node_exporter's textfile collector,
// in Prometheus' text format, numbers with '.' decimals whatever the
// locale: per program (each build's, each other one with blocks, each in
// times) zavrix_verdict{program,status} for every verdict name and
// "missing" (no block), zavrix_rate_flops{program,kernel,threads,bytes}
// per test with a rate, zavrix_reference_ratio{program} where judged
// against a reference, zavrix_run_timestamp_seconds{program} and
// zavrix_run_duration_seconds{program} from times. Throws
// std::runtime_error, having written nothing, when a program has runs in
// more than one group: the blocks of several nodes or processors.
void writeFleetMetrics(std::ostream &out, const FleetSummary &s,
                       const CheckTimes &times);
// node_exporter reads them as its own user.
inline constexpr mode_t metricsMode = 0644;

// {"format": "zavrix-report-reference", "version": 1, "job": ...,
//  "groups": [{"program", "processor", "nodes", "medians": [24]}]}
inline constexpr int referenceVersion = 1;
void writeReference(std::ostream &out, const Reference &r);
// Throws std::runtime_error on a file that is not a reference of a version
// it knows.
Reference readReference(std::istream &in);

// --summary: per machine or node, program and processor, the median rate of
// each test over its runs with the lowest and the highest.
class SummaryWriter : public Writer {
public:
  explicit SummaryWriter(std::ostream &out) : out_(out) {}
  void block(const Block &b) override;
  void end() override;

private:
  std::ostream &out_;
  // Written as blocks arrive, read at the end: node, program, processor.
  std::map<std::pair<std::string, GroupKey>, Runs> machines_;
};

} // namespace report
