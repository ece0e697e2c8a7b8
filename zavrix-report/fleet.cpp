/*
 * Gathers blocks per node, program and processor, then judges each node against the others that
 * ran the same program on the same processor. addRun folds one block at a time into a Runs record,
 * for FleetWriter (through addToFleet) and SummaryWriter alike. No node is judged until summarize,
 * because a group's median needs the rates of all its nodes. The text and JSON forms both read the
 * finished summary, so they show the same statuses. A test is one index t throughout: t / 6 is its
 * row of threads, t % 6 its column.
 */
#include "zavrix-report/fleet.h"

#include "zavrix-report/formats.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <istream>
#include <iterator>
#include <limits>
#include <ostream>

namespace report {

namespace {

// A rate that measures something: 0 means the clock went back, the largest
// value that the rate did not fit.
bool usable(const std::optional<int32_t> &v) {
  // An absent value is caught first, so the comparisons do not read an empty optional.
  return v && *v > 0 && *v < std::numeric_limits<int32_t>::max();
}

// How bad the verdict of a failed block is; 0: the block did not fail.
int failure(Verdict v) {
  // addRun compares these numbers to keep the worst verdict of several runs, and summarize takes
  // nonzero as a verdict worth naming. Verdict::incomplete falls to 0 with ok: a run cut short is
  // counted on its own and is no failure.
  return v == Verdict::errors                ? 3
         : v == Verdict::differentArithmetic ? 2
         : v == Verdict::notRun              ? 1
                                             : 0;
}

// Adds test t to tests, kept in order, once.
void addTest(std::vector<int> &tests, int t) {
  // The binary search needs tests sorted already, and inserting at the place it finds keeps it so.
  // A test that fails in five runs is still listed once.
  const auto at = std::lower_bound(tests.begin(), tests.end(), t);
  if (at == tests.end() || *at != t)
    tests.insert(at, t);
}

// "2T 2op 12.8KB, 4T 2op 12.8KB": the first four tests and how many more.
std::string testList(const std::vector<int> &tests) {
  std::string text;
  const std::size_t shown = std::min<std::size_t>(tests.size(), 4);
  for (std::size_t i = 0; i < shown; ++i)
    text += (i ? ", " : "") + testName(tests[i]);
  if (tests.size() > shown)
    text += " and " + std::to_string(tests.size() - shown) + " more";
  return text;
}

// Names in the order people number them: "n2" before "n10".
bool naturalLess(const std::string &a, const std::string &b) {
  // The cast is needed because std::isdigit is undefined for negative values other than EOF, which
  // a plain char can hold for non-ASCII bytes.
  const auto digit = [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  };
  // The digits from at on, without leading zeros; at moves past them.
  const auto number = [&digit](const std::string &s, std::size_t &at) {
    const std::size_t start = at;
    while (at < s.size() && digit(s[at]))
      ++at;
    std::string_view n(s.data() + start, at - start);
    // For a run of zeros find_first_not_of gives npos, and std::min turns that into the whole
    // length: "0" and "000" both become empty and compare equal.
    n.remove_prefix(std::min(n.find_first_not_of('0'), n.size()));
    return n;
  };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      const std::string_view x = number(a, i), y = number(b, j);
      // Comparing the digits as text means that a long number cannot overflow. Without leading
      // zeros the longer one is the larger: "2" goes before "10" by length alone, "19" before "21"
      // by its text.
      if (x.size() != y.size())
        return x.size() < y.size();
      if (x != y)
        return x < y;
    } else if (a[i] != b[j]) {
      return static_cast<unsigned char>(a[i]) <
             static_cast<unsigned char>(b[j]);
    } else {
      ++i;
      ++j;
    }
  }
  // One name is used up here, and the one with less left goes first: "n" before "n1".
  if (a.size() - i != b.size() - j)
    return a.size() - i < b.size() - j;
  // Names that differ just in leading zeros, such as "n1" and "n01", get here and still need a
  // fixed order. Were they equal to the sort in summarize, two entries of "n1" could end up on
  // either side of "n01", and std::unique would not join them.
  return a < b;
}

// A ratio of 0 means that there was nothing to compare, so it shows as "-" and not as 0.00.
std::string ratioText(double ratio) {
  char text[32] = "-";
  if (ratio > 0)
    std::snprintf(text, sizeof text, "%.2f", ratio);
  return text;
}

// What a group line says beside its numbers.
std::string details(const NodeGroup &g) {
  std::string text;
  const auto add = [&text](const std::string &what) {
    text += (text.empty() ? "" : "; ") + what;
  };
  if (!g.failedTests.empty())
    add(g.verdict + " in " + testList(g.failedTests));
  if (!g.notRunTests.empty())
    add(notRunText(g.notRunTests));
  if (g.slow)
    add("slow");
  if (g.incomplete)
    add(std::to_string(g.incomplete) + " of " + std::to_string(g.runs) +
        " runs cut short");
  // Says why a ratio stands in the table without a judgement: below minGroupNodes summarize does
  // not set slow, however low the ratio is.
  if (g.groupNodes < minGroupNodes && g.ratio > 0)
    add("not judged: " + std::to_string(g.groupNodes) +
        (g.groupNodes == 1 ? " node" : " nodes") + " in the group");
  return text;
}

} // namespace

std::string groupDetails(const NodeGroup &g) { return details(g); }

// t must be 0 to 23. For t = 8 the row is 8 / 6 = 1 and the column 8 % 6 = 2.
std::string testName(int t) {
  const int col = t % 6;
  return std::to_string(threadCounts[t / 6]) + "T " +
         std::to_string(columnOps[col]) + "op " + columnKB[col] + "KB";
}

// nth_element puts the upper middle value at mid with nothing larger before it, so the lower
// middle is the maximum of that front part and no full sort is needed. For 4, 1, 3, 2 mid is 2,
// upper 3, lower 2 and the result 2.5. Callers check for an empty vector first, as values[mid]
// would not exist.
double median(std::vector<double> &values) {
  const std::size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + mid, values.end());
  const double upper = values[mid];
  if (values.size() % 2)
    return upper;
  const double lower = *std::max_element(values.begin(), values.begin() + mid);
  return lower + (upper - lower) / 2;
}

// Each test takes its values from the runs that have a rate for it, so a run lacking one test
// still counts for the others. A test without any rate keeps 0 in all four fields.
TestStatistics statisticsOf(const std::vector<Rates> &runs) {
  TestStatistics s;
  std::vector<double> values;
  for (int t = 0; t < testCount; ++t) {
    values.clear();
    for (const Rates &r : runs)
      if (r[t] > 0)
        values.push_back(r[t]);
    s.count[t] = static_cast<long>(values.size());
    if (values.empty())
      continue;
    // low and high point into values, which median reorders, so both are read before it is called.
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    s.lowest[t] = *low;
    s.highest[t] = *high;
    s.median[t] = median(values);
  }
  return s;
}

// Labels of known builds with the same program name fall into one group; an unknown label stands
// as a program of its own.
std::string programName(const Block &b) {
  const Build *build = buildOf(b.label);
  return build ? build->program : b.label.empty() ? "-" : b.label;
}

// Rates and findings are gathered independently: a block with errors still gives its rates, and
// one without rates still gives its verdict.
void addRun(Runs &runs, const Block &b) {
  ++runs.blocks;
  Rates rates{};
  bool any = false;
  for (int t = 0; t < testCount; ++t)
    if (const auto &v = b.rates[t / 6][t % 6]; usable(v)) {
      rates[t] = *v;
      any = true;
    }
  // A block without a usable rate adds no entry, so rates can be shorter than blocks says.
  if (any)
    runs.rates.push_back(rates);
  const Verdict verdict = verdictOf(b);
  if (verdict == Verdict::incomplete)
    ++runs.incomplete;
  // Checked whatever the verdict, which names a single finding: a block with errors may have tests
  // that did not run as well.
  for (int t = 0; t < testCount; ++t)
    if (notRun(b, t / 6, t % 6))
      addTest(runs.notRunTests, t);
  // A worse verdict replaces a milder one: errors over different arithmetic
  // over not run.
  if (failure(verdict) > failure(runs.verdict))
    runs.verdict = verdict;
  if (verdict != Verdict::errors && verdict != Verdict::differentArithmetic)
    return;
  const Build *build = buildOf(b.label);
  // The first value of each column among the tests that ran.
  std::array<std::optional<int32_t>, 6> first;
  // Going down from the last test lets the topmost row write last, so its value is the one that
  // stays.
  for (int t = testCount - 1; t >= 0; --t)
    if (!notRun(b, t / 6, t % 6) && b.checks[t / 6][t % 6])
      first[t % 6] = b.checks[t / 6][t % 6];
  for (int t = 0; t < testCount; ++t) {
    const auto &v = b.checks[t / 6][t % 6];
    if (!v || notRun(b, t / 6, t % 6))
      continue;
    // Without exact values, a test is wrong when it shows 0 or disagrees
    // with the first of its column.
    const auto &f = first[t % 6];
    // f is set here, because v itself met the conditions for being recorded in first. Where no
    // build is known and a column shows 7, 7, 9, f is 7 and the third test fails. With a known
    // build, f plays no part.
    if (build ? *v != build->checks[t % 6] : *v == 0 || *f != *v)
      addTest(runs.failedTests, t);
  }
}

std::string nodeKey(const std::string &node) {
  return node.empty() ? "-" : node;
}

void addToFleet(Fleet &fleet, const Block &b) {
  const std::string node = nodeKey(b.node);
  // The subscripts create the node and its group on first sight. A node that ran two programs gets
  // two Runs, each compared with its own group.
  addRun(fleet.nodes[node][{programName(b), b.processor}], b);
  // emplace leaves an existing entry alone, so the node keeps the file it was first seen in.
  fleet.firstFile.emplace(node, b.file);
}

void addFileProblem(Fleet &fleet, const std::string &node,
                    const std::string &file, const std::string &why) {
  // The first problem stays and later ones are dropped. nodes is left untouched: summarize knows a
  // missing node by its being in problems but not in nodes.
  fleet.problems.emplace(nodeKey(node), why);
  fleet.firstFile.emplace(nodeKey(node), file);
}

bool groupFailed(const NodeGroup &g) {
  return !g.failedTests.empty() || !g.notRunTests.empty();
}

std::string notRunText(const std::vector<int> &tests) {
  // The thread counts whose six tests all did not run, and the other tests.
  std::vector<int32_t> rows;
  std::vector<int> others;
  for (int row = 0; row < 4; ++row) {
    const auto inRow = [row](int t) { return t / 6 == row; };
    const auto n = std::count_if(tests.begin(), tests.end(), inRow);
    // addTest lists a test once, so six hits in a row are its six columns.
    if (n == 6)
      rows.push_back(threadCounts[row]);
    else
      std::copy_if(tests.begin(), tests.end(), std::back_inserter(others),
                   inRow);
  }
  std::string text;
  // Rows of 4 and 8 threads give "the 4-" and " and 8", then "-thread tests". The last number gets
  // no hyphen here because that suffix brings it.
  for (std::size_t i = 0; i < rows.size(); ++i)
    text += (i == 0                 ? "the "
             : i + 1 == rows.size() ? " and "
                                    : ", ") +
            std::to_string(rows[i]) + (i + 1 == rows.size() ? "" : "-");
  if (!rows.empty())
    text += "-thread tests";
  if (!others.empty())
    text += (rows.empty() ? "" : " and ") +
            std::string(others.size() == 1 ? "the test " : "the tests ") +
            testList(others);
  return text + " could not start";
}

const char *nodeStatusName(NodeStatus s) {
  switch (s) {
  case NodeStatus::failed:
    return "failed";
  case NodeStatus::missing:
    return "missing";
  case NodeStatus::slow:
    return "slow";
  case NodeStatus::incomplete:
    return "incomplete";
  case NodeStatus::ok:
    // ok leaves the switch for the return below. With no default, a compiler can warn of an
    // enumerator that has no case.
    break;
  }
  return "ok";
}

// Takes each node's median per test, then each group's median of those, then compares every node
// with its groups. Nodes without blocks are added next. Sorting, dropping duplicates and counting
// come last and in that order, as each relies on the one before.
FleetSummary summarize(const Fleet &fleet, double slowRatio,
                       const std::vector<std::string> &expected) {
  FleetSummary summary;
  summary.slowRatio = slowRatio;

  // Each node's median per test in each group, then the group's median of
  // those over its nodes: a node counts once however often it ran.
  struct Group {
    std::array<std::vector<double>, testCount> nodeMedians;
    std::array<double, testCount> median{};
    long nodes = 0;
  };
  std::map<GroupKey, Group> groups;
  // 0: the node has no rate for the test.
  std::map<std::pair<std::string, GroupKey>, std::array<double, testCount>>
      nodeMedians;
  for (const auto &[node, nodeGroups] : fleet.nodes)
    for (const auto &[key, runs] : nodeGroups) {
      // A node without rates must not bring its group closer to minGroupNodes. It has no entry in
      // nodeMedians below, so its groupNodes and ratio stay 0.
      if (runs.rates.empty())
        continue;
      const TestStatistics s = statisticsOf(runs.rates);
      Group &g = groups[key];
      ++g.nodes;
      for (int t = 0; t < testCount; ++t)
        if (s.count[t])
          g.nodeMedians[t].push_back(s.median[t]);
      nodeMedians.emplace(std::pair{node, key}, s.median);
    }
  for (auto &[key, g] : groups)
    for (int t = 0; t < testCount; ++t) {
      // A test without rates in the whole group keeps a median of 0, which the ratio loop skips
      // instead of dividing by it.
      if (!g.nodeMedians[t].empty())
        g.median[t] = median(g.nodeMedians[t]);
      g.nodeMedians[t] = {};
    }

  std::vector<double> ratios;
  for (const auto &[node, nodeGroups] : fleet.nodes) {
    NodeSummary n;
    n.node = node;
    // at throws for an unknown key, but addToFleet records a file for each node it adds.
    n.file = fleet.firstFile.at(node);
    bool failed = false, slow = false, incomplete = false;
    for (const auto &[key, runs] : nodeGroups) {
      NodeGroup ng;
      ng.group = key;
      ng.runs = runs.blocks;
      ng.incomplete = runs.incomplete;
      ng.verdict = failure(runs.verdict) ? verdictName(runs.verdict) : "";
      ng.failedTests = runs.failedTests;
      ng.notRunTests = runs.notRunTests;
      if (const auto it = nodeMedians.find({node, key});
          it != nodeMedians.end()) {
        const Group &g = groups.at(key);
        ng.groupNodes = g.nodes;
        ratios.clear();
        // A node at 80 against a group median of 100 gives 0.8 for that test. Ratios of 0.6, 0.72
        // and 0.98 make 0.72 the node's ratio, so one odd test does not decide. The node's own
        // rates are part of the group's median.
        for (int t = 0; t < testCount; ++t)
          if (it->second[t] > 0 && g.median[t] > 0)
            ratios.push_back(it->second[t] / g.median[t]);
        if (!ratios.empty())
          ng.ratio = median(ratios);
        // Without the check for a positive ratio, a node with nothing to compare would be slow, as
        // its 0 is below any positive threshold. A ratio equal to slowRatio is not slow.
        ng.slow = ng.groupNodes >= minGroupNodes && ng.ratio > 0 &&
                  ng.ratio < slowRatio;
      }
      // One bad group marks the whole node. The flags are taken before ng is moved into the list.
      failed = failed || groupFailed(ng);
      slow = slow || ng.slow;
      incomplete = incomplete || ng.incomplete > 0;
      n.groups.push_back(std::move(ng));
    }
    if (const auto it = fleet.problems.find(node); it != fleet.problems.end())
      n.reason = it->second;
    // The first case that holds wins: a node both failed and slow is failed, and a file problem
    // changes the status only of a node that would be ok. The reason is kept in every case.
    n.status = failed                            ? NodeStatus::failed
               : slow                            ? NodeStatus::slow
               : incomplete || !n.reason.empty() ? NodeStatus::incomplete
                                                 : NodeStatus::ok;
    summary.nodes.push_back(std::move(n));
  }
  // A node that has blocks too was given its problem as the reason above; those left gave no
  // block.
  for (const auto &[node, why] : fleet.problems)
    if (!fleet.nodes.count(node)) {
      NodeSummary n;
      n.node = node;
      n.status = NodeStatus::missing;
      n.file = fleet.firstFile.at(node);
      n.reason = why;
      summary.nodes.push_back(std::move(n));
    }
  // These nodes have neither file nor reason, which is how the text form knows to print just name
  // and status.
  for (const std::string &node : expected)
    if (!fleet.nodes.count(node) && !fleet.problems.count(node)) {
      NodeSummary n;
      n.node = node;
      n.status = NodeStatus::missing;
      summary.nodes.push_back(std::move(n));
    }
  // Statuses compare by their place in NodeStatus, so reordering the enumerators would reorder the
  // output.
  std::sort(summary.nodes.begin(), summary.nodes.end(),
            [](const NodeSummary &a, const NodeSummary &b) {
              if (a.status != b.status)
                return a.status < b.status;
              return naturalLess(a.node, b.node);
            });
  // An expected name listed twice is one node.
  summary.nodes.erase(
      std::unique(summary.nodes.begin(), summary.nodes.end(),
                  [](const NodeSummary &a, const NodeSummary &b) {
                    return a.node == b.node;
                  }),
      summary.nodes.end());
  // Counted once the duplicates are gone, so that the counts add up to nodes.size(), which
  // fleetStatus relies on.
  for (const NodeSummary &n : summary.nodes)
    ++summary.counts[static_cast<int>(n.status)];
  return summary;
}

// An empty fleet has 0 ok nodes out of 0 and gives 0.
int fleetStatus(const FleetSummary &s) {
  return s.counts[static_cast<int>(NodeStatus::ok)] ==
                 static_cast<long>(s.nodes.size())
             ? 0
             : 3;
}

std::vector<std::string> readNodeList(std::istream &in) {
  std::vector<std::string> nodes;
  for (std::string line; std::getline(in, line);) {
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#')
      continue;
    // last cannot be npos, since first found a character. "  n1 \r" gives "n1", so lists with CRLF
    // line ends work too. A '#' after a name stays part of it.
    const auto last = line.find_last_not_of(" \t\r");
    nodes.push_back(line.substr(first, last - first + 1));
  }
  return nodes;
}

void writeFleetText(std::ostream &out, const FleetSummary &s) {
  constexpr std::size_t statusWidth = 10, programWidth = 10,
                        processorWidth = 28;
  std::size_t nodeWidth = 4;
  // The longest name sets the width, from 4 columns, enough for the heading, to 32. Names are
  // measured in characters, not bytes, so that non-ASCII ones line up.
  for (const NodeSummary &n : s.nodes)
    nodeWidth =
        std::max(nodeWidth,
                 std::min<std::size_t>(characters(printableName(n.node)), 32));
  // Where the details begin: after the node, status, program, processor,
  // runs and ratio columns.
  const std::size_t headWidth = nodeWidth + 2 + statusWidth,
                    detailsAt =
                        headWidth + 2 + programWidth + 2 + processorWidth + 16;
  char threshold[32];
  std::snprintf(threshold, sizeof threshold, "%.2f", s.slowRatio);
  out << "Fleet of " << s.nodes.size() << " nodes. Slow: a median rate below "
      << threshold << " of the group's (program and processor), in groups of "
      << minGroupNodes << " nodes or more.\n\n"
      << fit("Node", nodeWidth) << "  " << fit("Status", statusWidth) << "  "
      << fit("Program", programWidth) << "  "
      << fit("Processor", processorWidth) << "   Runs  Ratio  Details\n";
  for (const NodeSummary &n : s.nodes) {
    const std::string head = fit(printableName(n.node), nodeWidth) + "  " +
                             fit(nodeStatusName(n.status), statusWidth);
    // Cuts off the padding that fit put after the status, as nothing follows on this line.
    if (n.groups.empty() && n.reason.empty())
      out << head.substr(0, head.find_last_not_of(' ') + 1) << '\n';
    for (std::size_t i = 0; i < n.groups.size(); ++i) {
      const NodeGroup &g = n.groups[i];
      char numbers[32];
      // Seven columns for the runs, two spaces and five for the ratio make 14. With the two spaces
      // before the details that is the 16 in detailsAt, so a change of this format needs one
      // there.
      std::snprintf(numbers, sizeof numbers, "%7ld  %5s", g.runs,
                    ratioText(g.ratio).c_str());
      const std::string text = details(g);
      // Node and status stand on the first group's line only; later groups get blanks of the same
      // width.
      out << (i ? std::string(headWidth, ' ') : head) << "  "
          << fit(g.group.first, programWidth) << "  "
          << fit(g.group.second.empty() ? "-" : g.group.second, processorWidth)
          << numbers << (text.empty() ? "" : "  " + text) << '\n';
    }
    // What was wrong with the file, in the details column: on the node's
    // line where it has no groups, else on a line of its own after them.
    if (!n.reason.empty())
      out << (n.groups.empty() ? fit(head, detailsAt)
                               : std::string(detailsAt, ' '))
          << n.reason << '\n';
  }
  out << '\n' << s.nodes.size() << " nodes:";
  for (int status = 0; status < 5; ++status)
    out << (status ? ", " : " ") << s.counts[status] << ' '
        << nodeStatusName(static_cast<NodeStatus>(status));
  out << '\n';
}

void writeFleetJson(std::ostream &out, const FleetSummary &s) {
  nlohmann::json counts = nlohmann::json::object();
  for (int status = 0; status < 5; ++status)
    counts[nodeStatusName(static_cast<NodeStatus>(status))] = s.counts[status];
  const nlohmann::json head = {{"format", "zavrix-report-fleet"},
                               {"version", fleetJsonVersion},
                               {"slow_ratio", s.slowRatio},
                               {"min_group_nodes", minGroupNodes},
                               {"counts", counts}};
  // The closing brace is cut off below so that "nodes" can be added by hand: {"a":1} would become
  // {"a":1,"nodes":[ and the last line of output closes both.
  const std::string text = head.dump();
  // The nodes come last, one line each, so that a large fleet streams.
  out << text.substr(0, text.size() - 1) << ",\"nodes\":[";
  bool first = true;
  for (const NodeSummary &n : s.nodes) {
    nlohmann::json groups = nlohmann::json::array();
    for (const NodeGroup &g : n.groups) {
      const auto names = [](const std::vector<int> &tests) {
        nlohmann::json list = nlohmann::json::array();
        for (int t : tests)
          list.push_back(testName(t));
        return list;
      };
      // A processor, ratio or verdict that the group lacks is written as null, so a reader need
      // not know that 0 or an empty string means none inside the program.
      nlohmann::json group(
          {{"program", g.group.first},
           {"processor", g.group.second.empty()
                             ? nlohmann::json()
                             : nlohmann::json(g.group.second)},
           {"group_nodes", g.groupNodes},
           {"runs", g.runs},
           {"incomplete", g.incomplete},
           {"ratio", g.ratio > 0 ? nlohmann::json(g.ratio) : nlohmann::json()},
           {"slow", g.slow},
           {"verdict",
            groupFailed(g) ? nlohmann::json(g.verdict) : nlohmann::json()},
           {"failed_tests", names(g.failedTests)}});
      // Only where there are some, as the reason below.
      if (!g.notRunTests.empty())
        group["not_run_tests"] = names(g.notRunTests);
      groups.push_back(std::move(group));
    }
    // dump throws on text that is not valid UTF-8. n.node holds the raw bytes of the name, so it
    // goes through printableName first.
    nlohmann::json node = {
        {"node", printableName(n.node)},
        {"status", nodeStatusName(n.status)},
        {"file", n.file.empty() ? nlohmann::json() : nlohmann::json(n.file)},
        {"groups", groups}};
    if (!n.reason.empty())
      node["reason"] = n.reason;
    // The comma goes before each node but the first, which leaves none after the last; an empty
    // fleet still gives a valid empty array.
    out << (first ? "\n" : ",\n") << node.dump();
    first = false;
  }
  out << "\n]}\n";
}

// The fleet is emptied as soon as it is summed up, so a second call would find no blocks and
// report each expected node as missing.
void FleetWriter::end() {
  summary_ = summarize(fleet_, slowRatio_, expected_);
  fleet_ = {};
  if (json_)
    writeFleetJson(out_, summary_);
  else
    writeFleetText(out_, summary_);
}

// Blocks without a node name share the key "-", and are told apart by program and processor alone.
void SummaryWriter::block(const Block &b) {
  addRun(machines_[{nodeKey(b.node), {programName(b), b.processor}}], b);
}

void SummaryWriter::end() {
  out_ << "Median rate of each machine's runs, with the lowest and the "
          "highest, MFLOPS\n";
  for (const auto &[key, runs] : machines_) {
    const auto &[node, group] = key;
    out_ << '\n'
         << printableName(node) << "  " << group.first << "  "
         << (group.second.empty() ? "-" : group.second) << ": " << runs.blocks
         << (runs.blocks == 1 ? " run" : " runs");
    // Of five runs, one without a usable rate gives "5 runs, 4 with rates".
    if (runs.rates.size() != static_cast<std::size_t>(runs.blocks))
      out_ << ", " << runs.rates.size() << " with rates";
    out_ << '\n'
         << std::string(17, ' ') << "2 Ops/Word              32 Ops/Word\n"
         << "          KB";
    // Right-aligned in 8 columns to stand over the "%8.0f" cells. A size must not be longer than 8
    // characters, or the unsigned subtraction would wrap.
    for (const char *kb : columnKB)
      out_ << std::string(8 - std::string_view(kb).size(), ' ') << kb;
    out_ << '\n';
    const TestStatistics st = statisticsOf(runs.rates);
    for (int row = 0; row < 4; ++row)
      for (const auto &[name, values] : {std::pair{"median", &st.median},
                                         {"lowest", &st.lowest},
                                         {"highest", &st.highest}}) {
        // " 1T   median ", as the programs label their rows.
        const std::string label =
            values == &st.median ? std::to_string(threadCounts[row]) + "T" : "";
        // One space, four and seven columns make 12, the width of the "KB" heading before the
        // first size.
        out_ << ' ' << fit(label, 4) << fit(name, 7);
        for (int col = 0; col < 6; ++col) {
          // The preset dash is eight columns wide like a number, so a test without rates keeps the
          // table aligned.
          char cell[32] = "       -";
          if (const int t = row * 6 + col; st.count[t])
            std::snprintf(cell, sizeof cell, "%8.0f", (*values)[t]);
          out_ << cell;
        }
        out_ << '\n';
      }
  }
}

} // namespace report
