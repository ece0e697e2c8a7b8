// The fleet: the blocks of many nodes, grouped by program and processor,
// and which nodes compute wrong or slowly against their peers.
#pragma once

#include "zavrix-report/formats.h"
#include "zavrix-report/results.h"

#include <array>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace report {

// The 24 tests of a block, row by row (threads) and column by column.
inline constexpr int testCount = 24;
using Rates = std::array<int32_t, testCount>; // 0: no usable rate

// "2T 32op 12.8KB": the test at index t (row * 6 + column).
std::string testName(int t);

// The median of values (not empty; reordered); the mean of the middle two
// of an even count.
double median(std::vector<double> &values);

// The runs of one program on one processor: of one node (the fleet) or of
// one machine (--summary).
struct Runs {
  std::vector<Rates> rates;      // one entry per block with a usable rate
  long blocks = 0;               // every block, those without rates too
  long incomplete = 0;           // blocks cut short, their values sound
  Verdict verdict = Verdict::ok; // the worst verdict of a failed block
  std::vector<int> failedTests;  // tests with a wrong check value, in order
  std::vector<int> notRunTests;  // tests that did not run, in order
};

// Per test: the median over runs, with the lowest and the highest rate;
// count 0 where no run has a rate.
struct TestStatistics {
  std::array<double, testCount> median{}, lowest{}, highest{};
  std::array<long, testCount> count{};
};
TestStatistics statisticsOf(const std::vector<Rates> &runs);

// Adds a block to runs: its usable rates, its verdict, its failed tests and
// those that did not run.
void addRun(Runs &runs, const Block &b);

// The program of a block: its program's name, or its label for another
// build ("-" for none).
std::string programName(const Block &b);

using GroupKey = std::pair<std::string, std::string>; // program, processor

// The key of a node in the fleet: its name, "-" for none.
std::string nodeKey(const std::string &node);

struct Fleet {
  // Written by addToFleet and addFileProblem as the files are read; read by
  // summarize.
  std::map<std::string, std::map<GroupKey, Runs>> nodes;
  std::map<std::string, std::string> firstFile; // node: a file it came from
  std::map<std::string, std::string> problems;  // node: its first file problem
};
void addToFleet(Fleet &fleet, const Block &b);

// A results file of node that gave no block (the node is missing unless it
// has blocks elsewhere) or was not read to its end (the node is at least
// incomplete), and why; file as printableName writes it.
void addFileProblem(Fleet &fleet, const std::string &node,
                    const std::string &file, const std::string &why);

enum class NodeStatus { failed, missing, slow, incomplete, ok };
const char *nodeStatusName(NodeStatus s);

struct NodeGroup {
  GroupKey group;
  long groupNodes = 0; // nodes with rates in the group
  long runs = 0;       // blocks of the node in the group
  long incomplete = 0;
  double ratio = 0; // median over tests of rate / group median; 0: none
  bool slow = false;
  std::string verdict; // of the worst failed block; empty: none failed
  std::vector<int> failedTests;
  std::vector<int> notRunTests;
};

// Whether the node failed in the group: a wrong check value, or a test that
// did not run.
bool groupFailed(const NodeGroup &g);

// "the 8-thread tests could not start", "the 4- and 8-thread tests ...",
// "the test 4T 2op 12800KB ...": tests (not empty, in order) named by their
// rows where a whole row did not run.
std::string notRunText(const std::vector<int> &tests);

// What the text summary says of a node in a group beside its numbers
// ("errors in 2T 2op 12.8KB; slow"); empty when nothing.
std::string groupDetails(const NodeGroup &g);

struct NodeSummary {
  std::string node; // its bytes as they are; written as printableName gives
  NodeStatus status = NodeStatus::ok;
  std::string file;   // one file of its results; empty when none
  std::string reason; // what was wrong with its results file; empty: nothing
  std::vector<NodeGroup> groups;
};

struct FleetSummary {
  double slowRatio = 0.75;
  std::vector<NodeSummary> nodes; // worst status first, then by name
  std::array<long, 5> counts{};   // nodes per status
};

// A group needs this many nodes with rates before any of them is slow.
inline constexpr long minGroupNodes = 3;

// The summary of fleet; a node named in expected with no results is missing,
// so is one whose only results file gave no block; a file not read to its
// end makes its node at least incomplete.
FleetSummary summarize(const Fleet &fleet, double slowRatio,
                       const std::vector<std::string> &expected);

// 0 when every node is ok, else 3.
int fleetStatus(const FleetSummary &s);

// The node names of a list, one per line; blank lines and lines starting
// with '#' are skipped.
std::vector<std::string> readNodeList(std::istream &in);

// The text summary: a line per node and group, the worst status first
// (failed, missing, slow, incomplete, ok), then the count per status.
void writeFleetText(std::ostream &out, const FleetSummary &s);

// {"format": "zavrix-report-fleet", "version": 1, "slow_ratio": ...,
//  "counts": {...}, "nodes": [...]}
inline constexpr int fleetJsonVersion = 1;
void writeFleetJson(std::ostream &out, const FleetSummary &s);

// --fleet: the blocks summed up per node, the summary written at the end as
// text or JSON.
class FleetWriter : public Writer {
public:
  FleetWriter(std::ostream &out, bool json, double slowRatio,
              std::vector<std::string> expected)
      : out_(out), json_(json), slowRatio_(slowRatio),
        expected_(std::move(expected)) {}
  void block(const Block &b) override { addToFleet(fleet_, b); }
  // See addFileProblem.
  void fileProblem(const std::string &node, const std::string &file,
                   const std::string &why) {
    addFileProblem(fleet_, node, file, why);
  }
  void end() override;
  const FleetSummary &summary() const { return summary_; } // after end

private:
  std::ostream &out_;
  bool json_;
  double slowRatio_;
  std::vector<std::string> expected_;
  Fleet fleet_;
  FleetSummary summary_;
};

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
