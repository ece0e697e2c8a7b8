// The fleet judged: each node's status, per group its ratio to its peers
// (or to a reference) and what failed, which nodes compute wrong or slowly.
#pragma once

#include "zavrix-report/read/block.h"
#include "zavrix-report/read/reference.h"
#include "zavrix-report/read/screen.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace report {

struct Fleet;

// Below this ratio a node is slow (--slow): on fleets with the noise of
// this machine's runs, a node 25 % slower everywhere is found in 82 % of
// trials at --runs 1 and 97 % at 5, and 3 % and 0.03 % of healthy nodes
// are flagged (see bench/README.md, zavrix-fleet-detection).
inline constexpr double defaultSlowRatio = 0.85;

// A group needs this many nodes with rates before any of them is slow.
inline constexpr long minGroupNodes = 3;

// A node is slow in a group when its ratio is below slowRatio, or when the
// ratio of one of its thread rows (a row of cores that collapsed, a memory
// channel lost) is below this share of slowRatio: a row's six tests vary
// more than all 24.
inline constexpr double rowSlowShare = 0.6;

// faulty: a CPU of its screen computed a wrong result. notJudged: ok, but a
// group of the node had too few nodes to judge its speed and no reference.
enum class NodeStatus {
  faulty,
  failed,
  hung,
  missing,
  slow,
  incomplete,
  ok,
  notJudged
};
inline constexpr int nodeStatusCount = 8;
const char *nodeStatusName(NodeStatus s);

// The status of this name (nodeStatusName), or nullopt.
std::optional<NodeStatus> nodeStatusNamed(const std::string &name);

// Whether a node of status s is as it should be: ok or not judged.
bool statusOk(NodeStatus s);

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

// A node's screen judged: the latest of the job, and its CPUs' rates
// against the fleet's median of each path, precision and kernel over the
// nodes of its processor.
struct NodeScreen {
  Screen screen;
  // Per CPU of screen.cpus, the median over its rates of rate / the fleet's
  // median; 0: none (fewer than minGroupNodes nodes of its processor).
  std::vector<double> fleetRatios;
  double fleetRatio = 0;  // the median of those; 0: none
  bool fleetSlow = false; // every CPU with a ratio below the threshold
};

struct NodeSummary {
  std::string node; // its bytes as they are; written as printableName gives
  NodeStatus status = NodeStatus::ok;
  std::string file; // one file of its results; empty when none
  // What zavrix-srun saw, what was wrong with its results file, and for a
  // node without results of the job where it was last seen; empty: nothing.
  std::string reason;
  std::vector<NodeGroup> groups;
  std::optional<NodeScreen> screen; // none: no screen of the job
};

struct FleetSummary {
  double slowRatio = defaultSlowRatio;
  bool referenced = false; // judged against a reference
  Reference medians;       // the groups' medians over their ok and not judged
                           // nodes' runs alone, for --save-reference
  std::string job;         // judged; empty: blocks of none
  bool screened = false;   // a node has a screen: faulty is a status counted
  std::vector<NodeSummary> nodes;             // worst status first, then name
  std::array<long, nodeStatusCount> counts{}; // nodes per status
};

// The summary of job in fleet: its blocks (those of each of its runs for a
// whole job) and those without a job, and so its screens, the latest of
// each node judged; a node with both has the worse status. A node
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

// Whether every node is ok or not judged.
bool fleetOk(const FleetSummary &s);

// "150 nodes: 3 failed, 2 hung, ...": the nodes per status, every status
// named (faulty where a node was screened), as the text summary ends and
// the fleet chart says it.
std::string countsText(const FleetSummary &s);

} // namespace report
