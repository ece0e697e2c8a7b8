// The fleet: the blocks of many nodes, grouped by program and processor,
// and which nodes compute wrong or slowly against their peers.
#pragma once

#include "zavrix-report/model/runs.h"
#include "zavrix-report/read/results.h"

#include <array>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace report {

// Below this ratio a node is slow (--slow): on fleets with the noise of
// this machine's runs, a node 25 % slower everywhere is found in 82 % of
// trials at --runs 1 and 97 % at 5, and 3 % and 0.03 % of healthy nodes
// are flagged (see bench/README.md, zavrix-fleet-detection).
inline constexpr double defaultSlowRatio = 0.85;

// The key of a node in the fleet: its name, "-" for none.
std::string nodeKey(const std::string &node);

// notJudged: ok, but a group of the node had too few nodes to judge its
// speed and no reference.
enum class NodeStatus {
  failed,
  hung,
  missing,
  slow,
  incomplete,
  ok,
  notJudged
};
inline constexpr int nodeStatusCount = 7;
const char *nodeStatusName(NodeStatus s);

// What zavrix-srun saw of a node of its job: how its task ended.
struct NodeOutcome {
  NodeStatus status = NodeStatus::ok;
  // "timed out after 300 s in run 1 of 1", as printable writes it; empty
  // for ok.
  std::string reason;
};

// The record that zavrix-srun leaves of a job in its results folder,
// zavrix-srun-job-<job>.txt: a comment line, then
// "job=ID date=YYYY-MM-DDTHH:MM:SS ..." (more words may follow), then a
// line per node of the job: its name, a tab, its status (ok, failed, hung,
// missing, incomplete), a tab and the reason. A run of zavrix-srun --drain
// that ran the slow nodes of another run again names it: "confirms=4711.0".
struct JobRecord {
  std::string job, date;
  std::string confirms;           // the run this one confirms; empty: none
  std::vector<std::string> nodes; // in the record's order
  std::map<std::string, NodeOutcome> outcomes;
};

// Whether run is of job: the job itself, or one of its runs, which
// zavrix-srun names JOB.STEP after the Slurm job and step it ran in
// ("4711.2" is of "4711" and of "4711.2", "47112" of neither); or of one
// of a list of them separated by commas ("4711.0,4712.0").
bool ofJob(const std::string &run, const std::string &job);

// The record in in, or nullopt when it is not one.
std::optional<JobRecord> readJobRecord(std::istream &in);

// The blocks of a fleet by job ("" for blocks without a job= word in their
// note), node and group.
using JobNodes = std::map<std::string, std::map<GroupKey, Runs>>;

struct Fleet {
  // Written by addToFleet, addFileProblem and addJobRecord as the files are
  // read; read by latestJob and summarize.
  std::map<std::string, JobNodes> jobs;
  std::map<std::string, std::string> jobDates;  // job: its newest date
  std::map<std::string, std::string> lastSeen;  // node: job of its newest
  std::map<std::string, std::string> seenDate;  // node: date of that block
  std::map<std::string, std::string> firstFile; // node: a file it came from
  std::map<std::string, std::string> problems;  // node: its first file problem
  std::map<std::string, JobRecord> records;     // job: zavrix-srun's record
};
void addToFleet(Fleet &fleet, const Block &b);
void addJobRecord(Fleet &fleet, JobRecord record);

// The job of the newest block or record (ISO dates compare as text), with
// the run it confirms first ("4711.0,4712.0"); empty when no block names a
// job.
std::string latestJob(const Fleet &fleet);

// A results file of node that gave no block (the node is missing unless it
// has blocks elsewhere) or was not read to its end (the node is at least
// incomplete), and why; file as printableName writes it.
void addFileProblem(Fleet &fleet, const std::string &node,
                    const std::string &file, const std::string &why);

struct NodeGroup {
  GroupKey group;
  long groupNodes = 0; // nodes with rates in the group
  long runs = 0;       // blocks of the node in the group
  long incomplete = 0;
  // The node's median rate of each test over its runs, MFLOPS; 0: none.
  std::array<double, testCount> medians{};
  double ratio = 0; // median over tests of rate / group median; 0: none
  // Per thread row, the median over its tests of that ratio; 0: fewer than
  // half its tests have one.
  std::array<double, 4> rowRatios{};
  int slowRow = -1; // the worst row below its threshold, where the node is
                    // not slow as a whole; -1: none
  bool slow = false;
  // Against what the ratio is: the reference's medians, else the group's;
  // unreferenced: a reference was given but holds no such group.
  bool referenced = false, unreferenced = false;
  std::string verdict; // of the worst failed block; empty: none failed
  std::vector<int> failedTests;
  std::vector<int> notRunTests;
};

// Whether the node failed in the group: a wrong check value, or a test that
// did not run.
bool groupFailed(const NodeGroup &g);

struct NodeSummary {
  std::string node; // its bytes as they are; written as printableName gives
  NodeStatus status = NodeStatus::ok;
  std::string file; // one file of its results; empty when none
  // What zavrix-srun saw, what was wrong with its results file, and for a
  // node without results of the job where it was last seen; empty: nothing.
  std::string reason;
  std::vector<NodeGroup> groups;
};

// Per group, the per-test medians of an acceptance run, to judge later runs
// against (--save-reference, --reference); 0: no rate for the test.
struct Reference {
  std::map<GroupKey, std::array<double, testCount>> medians;
  std::map<GroupKey, long> nodes; // of the acceptance run, per group
  std::string job;                // of the acceptance run; empty: none
};

struct FleetSummary {
  double slowRatio = defaultSlowRatio;
  bool referenced = false; // judged against a reference
  Reference medians;       // the groups' medians over their ok and not judged
                           // nodes' runs alone, for --save-reference
  std::string job;         // judged; empty: blocks of none
  std::vector<NodeSummary> nodes;             // worst status first, then name
  std::array<long, nodeStatusCount> counts{}; // nodes per status
};

// A group needs this many nodes with rates before any of them is slow.
inline constexpr long minGroupNodes = 3;

// A node is slow in a group when its ratio is below slowRatio, or when the
// ratio of one of its thread rows (a row of cores that collapsed, a memory
// channel lost) is below this share of slowRatio: a row's six tests vary
// more than all 24.
inline constexpr double rowSlowShare = 0.6;

// The summary of job in fleet: its blocks (those of each of its runs for a
// whole job) and those without a job. A node
// named in expected or in the job's record with no results is missing, so
// is one whose only results file gave no block, and one seen only in other
// jobs; a file not read to its end makes its node at least incomplete; the
// record's status of a node counts when it is worse. A block cut before its
// processor is judged in the node's group of its program.
// With a reference, each group it holds is judged against its medians,
// however few its nodes.
FleetSummary summarize(const Fleet &fleet, double slowRatio,
                       const std::vector<std::string> &expected,
                       const std::string &job = "",
                       const Reference *reference = nullptr);

// Whether a node of status s is as it should be: ok or not judged.
bool statusOk(NodeStatus s);

// Whether every node is ok or not judged.
bool fleetOk(const FleetSummary &s);

// The node names of a list, one per line; blank lines and lines starting
// with '#' are skipped.
std::vector<std::string> readNodeList(std::istream &in);

} // namespace report
